#pragma once
// The compact JSON string form every answer uses: only what JSON requires is escaped.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vb::shell {

// The end of the run at `p` of bytes a JSON string holds as they are (all but '"', '\' and the
// controls below U+0020); `end` when the run reaches it. Eight bytes at a time: texts are long.
inline const char* json_plain_run_end(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // Some high bit is set exactly when some byte is '"', '\\' or below 0x20.
    const std::uint64_t hits = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                               ((word - kOnes * 0x20) & ~word);
    if (hits & kHighs) {
      // Borrows only run upwards, so the lowest hit is a true one.
      if constexpr (std::endian::native == std::endian::little) {
        return p + (std::countr_zero(hits & kHighs) >> 3);
      }
      break;
    }
    p += 8;
  }
  while (p != end) {
    const auto u = static_cast<unsigned char>(*p);
    if (u < 0x20 || u == '"' || u == '\\') break;
    ++p;
  }
  return p;
}

// Appends `text` as a JSON string: '"' and '\' escaped, \b \t \n \f \r, other controls as \u00xx
// (lower-case hex); everything else, U+007F and non-ASCII included, as its bytes.
void append_json_string(std::string& out, std::string_view text);
// The same without the quotes around it: the form of a text is the forms of its parts in a row.
void append_json_string_body(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// "null" or the text as a JSON string.
std::string json_null_or_string(const std::string* text);

}  // namespace vb::shell
