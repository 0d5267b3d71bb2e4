#pragma once
// UTF-8 helpers of the chat bridge: lossy decoding, White_Space trimming, code point counting.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/utf8_text.hpp"

namespace vb::chat {

// Lossy decoding (one U+FFFD per maximal ill-formed subpart) and UTF-8 encoding of a code point.
using platform::append_code_point;
using platform::append_utf8_lossy;
using platform::utf8_lossy;

// `text` (valid UTF-8) without the Unicode White_Space characters at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

// The first `count` code points of valid UTF-8 text (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t count);

}  // namespace vb::chat
