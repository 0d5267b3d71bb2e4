#pragma once
// UTF-8 helpers of the chat bridge: lossy decoding, White_Space trimming, code point counting.

#include <cstddef>
#include <string>
#include <string_view>

namespace vb::chat {

// Appends `bytes` as UTF-8 text, each maximal ill-formed subpart replaced by one U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

// Appends one code point (a scalar value) as UTF-8.
void append_code_point(std::string& out, char32_t cp);

// `text` (valid UTF-8) without the Unicode White_Space characters at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

// The first `count` code points of valid UTF-8 text (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t count);

}  // namespace vb::chat
