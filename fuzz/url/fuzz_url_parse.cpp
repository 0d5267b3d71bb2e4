// Arbitrary bytes as a URL (alone and against a base) and as a URL pattern, which must give a
// value or an error, never a crash or a hang; what parses must serialise to a fixed point.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/glob.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = vb::url::parse(input);
  if (url) {
    // The serialisation of a parsed URL parses back to itself.
    const std::string href = url->href();
    auto again = vb::url::parse(href);
    if (!again || again->href() != href) std::abort();
  }
  static const auto base = vb::url::parse("https://user:pw@example.com:8080/a/b?q#f");
  (void)vb::url::parse(input, &*base);

  auto pattern = vb::url::UrlPattern::compile(input, "https://example.com/base/");
  if (pattern) {
    // The decision and the match with groups take different paths: they must agree.
    const std::string_view probe("https://example.com/base/x/y?z#w");
    if (pattern->matches(probe) != pattern->exec(probe).has_value()) std::abort();
    if (url && pattern->matches(*url) != pattern->exec(url->href()).has_value()) std::abort();
  }
  auto defaulted = vb::url::UrlPattern::compile_with_wildcard_defaults(input);
  if (defaulted && url) (void)defaulted->matches(*url);

  auto glob = vb::url::Glob::compile(input);
  if (glob) (void)glob->matches("main-window/label");
  return 0;
}
