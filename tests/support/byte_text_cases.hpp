#pragma once
// Small helpers for tables of byte strings and the text they must become.

#include <string>

namespace vb::test_support {

// U+FFFD in UTF-8.
inline const std::string kFffd = "\xEF\xBF\xBD";

// `s` written `n` times.
inline std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct BytesCase {
  std::string input;
  std::string expected;
};

}  // namespace vb::test_support
