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
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Appends one code point (a scalar value) as UTF-8.
void append_code_point(std::string& out, char32_t cp);

}  // namespace vb::platform
