#pragma once
// The Unicode White_Space characters.

#include <string_view>

namespace vb::text {

bool is_unicode_white_space(char32_t cp);

// `text` (valid UTF-8) without the Unicode White_Space characters at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vb::text
