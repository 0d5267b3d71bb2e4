#pragma once
// Reading one code point from UTF-8 text that is assumed valid (ill-formed bytes read as
// themselves, one at a time, so nothing loops or overruns).

#include <cstddef>
#include <string_view>

namespace vb::url {

inline char32_t next_code_point(std::string_view s, std::size_t& i) {
  if (i >= s.size()) {
    i = s.size() + 1;  // past the end: callers compare against the size and stop
    return 0;
  }
  const auto b0 = static_cast<unsigned char>(s[i]);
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
  if (len == 1 || i + len > s.size()) {
    ++i;
    return b0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    cp = (cp << 6) | (b & 0x3FU);
  }
  i += len;
  return cp;
}

}  // namespace vb::url
