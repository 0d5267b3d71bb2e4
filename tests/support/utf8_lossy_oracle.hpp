#pragma once
// The plainest repair of a byte text into UTF-8, one byte at a time, to test the fast one against:
// each maximal ill-formed subsequence becomes one U+FFFD.

#include <string>
#include <string_view>

namespace vb::test {

inline std::string utf8_lossy_byte_at_a_time(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    std::size_t needed = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t taken = 1;  // the lead, then each continuation byte that fits
    while (taken <= needed && i + taken < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      if (next < low || next > high) break;
      low = 0x80;
      high = 0xBF;
      ++taken;
    }
    if (taken == needed + 1) {
      out += bytes.substr(i, taken);
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

}  // namespace vb::test
