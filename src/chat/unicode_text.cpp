/*
 * Trims Unicode White_Space from both ends of UTF-8 text and cuts text to a count of code points.
 * Both walk lead bytes instead of decoding the whole string. The input is taken to be valid UTF-8,
 * so each sequence length comes from its lead byte alone.
 */
#include "chat/unicode_text.hpp"

namespace vb::chat {

namespace {

bool is_white_space(char32_t cp) {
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

// Length of the UTF-8 sequence that starts with `lead` (valid text assumed).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // Example: lead 0xC3 gives 2, 0xE2 gives 3, and 0xF0 gives 4.
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t decode_at(std::string_view text, std::size_t pos, std::size_t len) {
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_ascii_white_space(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Answer lines start and end in ASCII: decide those bytes without decoding.
    const auto lead = static_cast<unsigned char>(text[begin]);
    if (lead < 0x80) {
      if (!is_ascii_white_space(lead)) break;
      ++begin;
      continue;
    }
    // A sequence cut off by the end of the text stops the trim, so nothing is read past the end.
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[begin]));
    if (begin + len > text.size() || !is_white_space(decode_at(text, begin, len))) break;
    begin += len;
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
    if (!is_white_space(decode_at(text, start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < count && pos < text.size(); ++seen) {
    pos += sequence_length(static_cast<unsigned char>(text[pos]));
  }
  // Clamps the cut when the last counted lead byte claims more bytes than remain.
  return text.substr(0, pos < text.size() ? pos : text.size());
}

}  // namespace vb::chat
