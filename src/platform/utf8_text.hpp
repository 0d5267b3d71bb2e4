#pragma once
// Checking and repairing UTF-8 byte texts (file contents, names from the system).

#include <string>
#include <string_view>

namespace vb::platform {

// True when `bytes` is well-formed UTF-8 as a whole (no surrogates, no overlong forms, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each maximal ill-formed subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vb::platform
