#include "shell/frame_origin.hpp"

#include "shell/local_origin.hpp"

namespace vb::shell {
namespace {

constexpr std::string_view kOpaqueOrigin = "null";

}  // namespace

std::string expected_origin(const url::Url& url) {
  // The engine gives the shell's scheme a tuple origin; the URL Standard leaves it opaque.
  if (is_local_url(url)) return std::string(kLocalOrigin);
  return url.origin();
}

bool document_origin_matches(const url::Url& url, std::string_view document_origin) {
  const std::string expected = expected_origin(url);
  return expected != kOpaqueOrigin && document_origin == expected;
}

}  // namespace vb::shell
