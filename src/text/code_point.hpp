#pragma once
// Code points and their UTF-8 forms.

#include <cstddef>
#include <string>
#include <string_view>

namespace vb::text {

// Appends one code point (a scalar value) as UTF-8.
void append_code_point(std::string& out, char32_t cp);

// The code point at `i` of text assumed valid, moving `i` past it. Ill-formed bytes read as
// themselves, one at a time, so nothing loops or overruns; at the end, `i` goes one past the
// size (callers compare against the size and stop) and the answer is 0.
inline char32_t next_code_point(std::string_view text, std::size_t& i) {
  if (i >= text.size()) {
    i = text.size() + 1;  // past the end: callers compare against the size and stop
    return 0;
  }
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 1;
  char32_t cp = b0;
  if (b0 >= 0xF0) {
    len = 4;
    cp = b0 & 0x07U;
  } else if (b0 >= 0xE0) {
    len = 3;
    cp = b0 & 0x0FU;
  } else if (b0 >= 0xC0) {
    len = 2;
    cp = b0 & 0x1FU;
  }
  if (len == 1 || i + len > text.size()) {
    ++i;
    return b0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    cp = (cp << 6) | (b & 0x3FU);
  }
  i += len;
  return cp;
}

// The first `count` code points of valid UTF-8 text (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::size_t count);

}  // namespace vb::text
