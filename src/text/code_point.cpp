/*
 * Writes code points as UTF-8 and cuts a text after a given number of code points. The cut steps
 * with next_code_point, so a count never splits a multi-byte character.
 */
#include "text/code_point.hpp"

namespace vb::text {

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Two bytes for U+0080..U+07FF: é (0xE9) gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < count && pos < text.size(); ++seen) next_code_point(text, pos);
  // The clamp keeps substr from taking more than the text.
  return text.substr(0, pos < text.size() ? pos : text.size());
}

}  // namespace vb::text
