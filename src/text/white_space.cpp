/*
 * Classifies code points as Unicode White_Space and trims such characters from both ends of a
 * UTF-8 text, returning a view into the same buffer. ASCII bytes are decided directly. Only
 * non-ASCII characters are decoded with next_code_point; from the back, the code first steps over
 * continuation bytes to find where the last character starts.
 */
#include "text/white_space.hpp"

#include "text/code_point.hpp"

namespace vb::text {

namespace {

bool is_ascii_white_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

bool is_unicode_white_space(char32_t cp) {
  switch (cp) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x2000 && cp <= 0x200A);
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Texts mostly start and end in ASCII: decide those bytes without decoding.
    const auto lead = static_cast<unsigned char>(text[begin]);
    if (lead < 0x80) {
      if (!is_ascii_white_space(lead)) break;
      ++begin;
      continue;
    }
    std::size_t next = begin;
    if (!is_unicode_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_ascii_white_space(last)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t after = start;
    // Decoding from a prefix cut at `end` keeps the decoder inside the character being tested.
    if (!is_unicode_white_space(next_code_point(text.substr(0, end), after))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vb::text
