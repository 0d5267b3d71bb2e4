/*
 * Converts between UTF-8 and the UTF-16 text Win32 calls take. to_wide repairs ill-formed UTF-8
 * first and splits code points above U+FFFF into surrogate pairs; to_utf8 joins each high and low
 * surrogate pair back and writes U+FFFD for any surrogate left alone.
 */
#include "platform/win32/wide_text.hpp"

#include "text/code_point.hpp"
#include "text/utf8_check.hpp"
#include "text/utf8_lossy.hpp"

namespace vb::platform::win32 {

std::wstring to_wide(std::string_view utf8) {
  // Repaired only when it needs it: paths reach here on every file call.
  std::string repaired;
  // `repaired` is declared outside the conditional because `valid` points into it whenever the
  // input needed repair.
  const std::string_view valid =
      text::is_valid_utf8(utf8) ? utf8 : std::string_view(repaired = text::utf8_lossy(utf8));
  std::wstring out;
  // No code point takes more UTF-16 units than UTF-8 bytes, so this reservation is always enough.
  out.reserve(valid.size());
  std::size_t i = 0;
  while (i < valid.size()) {
    char32_t cp = text::next_code_point(valid, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // For example, U+1F600 gives 0xF600, then 0xD83D from the top ten bits and 0xDE00 from the
      // low ten.
      out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
  }
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char16_t>(wide[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // This catches a low surrogate with no high one before it, and a high surrogate that is last
    // or not followed by a low one.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    text::append_code_point(out, cp);
  }
  return out;
}

}  // namespace vb::platform::win32
