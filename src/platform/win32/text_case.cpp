// Lower-casing with the system's invariant case tables, plus the two rules of the full default
// mapping that those tables lack: U+0130 to "i" + U+0307, and the final form of capital sigma.

#include <windows.h>

#include "platform/text_case.hpp"
#include "platform/win32/wide_text.hpp"

namespace vb::platform {
namespace {

WORD ctype(DWORD kind, wchar_t c) {
  WORD type = 0;
  GetStringTypeW(kind, &c, 1, &type);
  return type;
}

bool is_cased(wchar_t c) {
  return (ctype(CT_CTYPE1, c) & (C1_UPPER | C1_LOWER)) != 0;
}

// Marks, format characters and the word-inner punctuation that leaves a word one word.
bool is_case_ignorable(wchar_t c) {
  switch (c) {
    case L'\'':
    case L'.':
    case L':':
    case L'^':
    case L'`':
    case 0x00A8:
    case 0x00AD:
    case 0x00AF:
    case 0x00B4:
    case 0x00B7:
    case 0x00B8:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
      return true;
    default:
      break;
  }
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return (ctype(CT_CTYPE3, c) & (C3_NONSPACING | C3_DIACRITIC | C3_VOWELMARK)) != 0 ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

bool cased_before(const std::wstring& s, std::size_t at) {
  for (std::size_t i = at; i-- > 0;) {
    if (is_case_ignorable(s[i])) continue;
    return is_cased(s[i]);
  }
  return false;
}

bool cased_after(const std::wstring& s, std::size_t at) {
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (is_case_ignorable(s[i])) continue;
    return is_cased(s[i]);
  }
  return false;
}

}  // namespace

std::string lowercase_full(std::string_view utf8) {
  const std::wstring text = win32::to_wide(utf8);  // repairs ill-formed UTF-8 itself
  std::wstring mapped;
  mapped.reserve(text.size() + 4);
  std::size_t run_start = 0;
  auto flush_run = [&](std::size_t end) {
    if (end <= run_start) return;
    const int length = static_cast<int>(end - run_start);
    std::wstring out(static_cast<std::size_t>(length) * 2, L'\0');
    const int n =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data() + run_start, length,
                      out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    if (n > 0) {
      mapped.append(out.data(), static_cast<std::size_t>(n));
    } else {
      mapped.append(text, run_start, end - run_start);
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 0x0130) {
      flush_run(i);
      mapped += L"i\x0307";
      run_start = i + 1;
    } else if (text[i] == 0x03A3) {
      flush_run(i);
      mapped += (cased_before(text, i) && !cased_after(text, i)) ? L'\x03C2' : L'\x03C3';
      run_start = i + 1;
    }
  }
  flush_run(text.size());
  return win32::to_utf8(mapped);
}

}  // namespace vb::platform
