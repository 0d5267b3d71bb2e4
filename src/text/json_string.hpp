#pragma once
// The compact JSON string form every answer uses: only what JSON requires is escaped.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vb::text {

namespace json_detail {

// The same as json_plain_run_end below, eight bytes at a time; kept for the tests.
inline const char* plain_run_end_by_words(const char* p, const char* end) {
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

#if defined(__SSE2__)
// Bit i set when byte i of the sixteen at `p` must be escaped.
inline unsigned escape_mask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif

}  // namespace json_detail

// The end of the run at `p` of bytes a JSON string holds as they are (all but '"', '\' and the
// controls below U+0020); `end` when the run reaches it. Many bytes at a time: texts are long.
inline const char* json_plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
  // Most runs are short (a key, a word): the first sixteen bytes hold their end.
  if (end - p >= 16) {
    const unsigned mask = json_detail::escape_mask16(p);
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  // Sixty-four bytes per test while the run goes on, then the sixteen that hold its end.
  while (end - p >= 64 &&
         (json_detail::escape_mask16(p) | json_detail::escape_mask16(p + 16) |
          json_detail::escape_mask16(p + 32) | json_detail::escape_mask16(p + 48)) == 0) {
    p += 64;
  }
  while (end - p >= 16) {
    const unsigned mask = json_detail::escape_mask16(p);
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  return json_detail::plain_run_end_by_words(p, end);
}

// Appends `text` as a JSON string: '"' and '\' escaped, \b \t \n \f \r, other controls as \u00xx
// (lower-case hex); everything else, U+007F and non-ASCII included, as its bytes.
void append_json_string(std::string& out, std::string_view text);
// The same without the quotes around it: the form of a text is the forms of its parts in a row.
void append_json_string_body(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// The size of append_json_string_body's form of `text`.
std::size_t json_string_body_size(std::string_view text);
// Writes append_json_string_body's form of `text` into [out, out_end); returns the end of what it
// wrote, or nullptr when the form does not fit (what was written then is unspecified).
char* write_json_string_body(char* out, char* out_end, std::string_view text);

// "null" or the text as a JSON string.
std::string json_null_or_string(const std::string* text);

}  // namespace vb::text
