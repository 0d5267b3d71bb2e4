#include "platform/utf8_text.hpp"

#include <cstdint>
#include <cstring>

namespace vb::platform {

namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the maximal
// ill-formed prefix to replace (at least 1).
std::size_t sequence_at(const unsigned char* s, std::size_t n, std::size_t i, std::size_t& bad) {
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

// Skips a run of ASCII bytes eight at a time.
std::size_t skip_ascii(const unsigned char* s, std::size_t n, std::size_t i) {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  auto continuation = [&](std::size_t at) { return at < n && (s[at] & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b0 = s[i];
    if (b0 < 0x80) {
      i = skip_ascii(s, n, i + 1);
      continue;
    }
    if (b0 < 0xC2) return false;
    if (b0 < 0xE0) {
      if (!continuation(i + 1)) return false;
      i += 2;
    } else if (b0 < 0xF0) {
      if (i + 2 >= n || !continuation(i + 2)) return false;
      const unsigned char b1 = s[i + 1];
      const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
      if (b1 < lo || b1 > hi) return false;
      i += 3;
    } else {
      if (b0 > 0xF4 || i + 3 >= n || !continuation(i + 2) || !continuation(i + 3)) return false;
      const unsigned char b1 = s[i + 1];
      const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
      const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
      if (b1 < lo || b1 > hi) return false;
      i += 4;
    }
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii_end = skip_ascii(s, n, i);
    out.append(bytes.data() + i, ascii_end - i);
    i = ascii_end;
    if (i >= n) break;
    std::size_t bad = 0;
    const std::size_t len = sequence_at(s, n, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace vb::platform
