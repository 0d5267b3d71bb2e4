#include "text/utf8_lossy.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vb::text {

namespace {

// Skips a run of ASCII bytes eight at a time.
std::size_t skip_ascii_by_words(const unsigned char* s, std::size_t n, std::size_t i) {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

// Skips a run of ASCII bytes, sixteen at a time where the processor has the registers for it.
std::size_t skip_ascii(const unsigned char* s, std::size_t n, std::size_t i) {
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    i += 16;
  }
#endif
  return skip_ascii_by_words(s, n, i);
}

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the maximal
// ill-formed prefix to replace (at least 1).
std::size_t well_formed_sequence_at(const unsigned char* s, std::size_t n, std::size_t i,
                                    std::size_t& bad) {
  const unsigned char b0 = s[i];
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= n) {
      bad = k;
      return 0;
    }
    const unsigned char b = s[i + k];
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      bad = k;
      return 0;
    }
  }
  return len;
}

template <std::size_t (*Skip)(const unsigned char*, std::size_t, std::size_t)>
void lossy_with(std::string& out, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii_end = Skip(s, n, i);
    out.append(bytes.data() + i, ascii_end - i);
    i = ascii_end;
    if (i >= n) break;
    std::size_t bad = 0;
    const std::size_t len = well_formed_sequence_at(s, n, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
}

}  // namespace

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  lossy_with<skip_ascii>(out, bytes);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

}  // namespace vb::text
