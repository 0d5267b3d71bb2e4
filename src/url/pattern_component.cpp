/*
 * Compiles one pattern component: the text is parsed into parts with the component's encoding
 * callback, regexp groups are refused, and the same parts yield both the normalised pattern string
 * and the matcher.
 */
#include "url/pattern_component.hpp"

#include <algorithm>

#include "url/url_pattern.hpp"

namespace vb::url {

Result<PatternComponent> compile_component(std::string_view input, const EncodingCallback& encode,
                                           const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return fail(std::move(parts).error());
  const bool has_regexp = std::any_of(parts->begin(), parts->end(),
                                      [](const Part& p) { return p.type == PartType::kRegexp; });
  if (has_regexp) return fail(std::string(kRegexpGroupsRefused));
  PatternComponent component;
  component.pattern_string = generate_pattern_string(*parts, options);
  component.matcher = ComponentMatcher::compile(*parts, options);
  return component;
}

// The protocol component counts as special when its matcher accepts any of the six special scheme
// names.
bool matches_a_special_scheme(const PatternComponent& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matcher.matches(scheme)) return true;
  }
  return false;
}

}  // namespace vb::url
