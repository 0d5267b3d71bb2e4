/*
 * Decodes the legacy web encodings through the Windows code page that holds each one's table. A
 * strict conversion of the whole input is tried first. Pages other than the four double-byte ones
 * then fall back to the system's lenient conversion. The double-byte ones are decoded one
 * character at a time instead, so each malformed character becomes one U+FFFD.
 */
#include <windows.h>

#include <climits>
#include <utility>

#include "chat/legacy_decoder.hpp"

namespace vb::chat {

namespace {

// The Windows code page with each encoding's table. ISO-8859-10 and ISO-8859-14 have none.
std::optional<UINT> code_page_of(std::string_view encoding) {
  // Matched by exact, case-sensitive name; ISO-8859-8 and ISO-8859-8-I share one page.
  static constexpr std::pair<std::string_view, UINT> kPages[] = {
      {"IBM866", 866},        {"ISO-8859-2", 28592},  {"ISO-8859-3", 28593},
      {"ISO-8859-4", 28594},  {"ISO-8859-5", 28595},  {"ISO-8859-6", 28596},
      {"ISO-8859-7", 28597},  {"ISO-8859-8", 28598},  {"ISO-8859-8-I", 28598},
      {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"KOI8-R", 20866},
      {"KOI8-U", 21866},      {"macintosh", 10000},   {"x-mac-cyrillic", 10007},
      {"windows-874", 874},   {"windows-1250", 1250}, {"windows-1251", 1251},
      {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254},
      {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
      {"windows-1258", 1258}, {"GBK", 936},           {"gb18030", 54936},
      {"Big5", 950},          {"EUC-JP", 20932},      {"ISO-2022-JP", 50220},
      {"Shift_JIS", 932},     {"EUC-KR", 949},
  };
  for (const auto& [name, page] : kPages) {
    if (name == encoding) return page;
  }
  return std::nullopt;
}

std::optional<std::u16string> convert(UINT page, DWORD flags, std::string_view bytes) {
  const char* data = bytes.data();
  const int size = static_cast<int>(bytes.size());
  // With no output buffer, this call only returns the length needed in UTF-16 units.
  const int needed = MultiByteToWideChar(page, flags, data, size, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::u16string units(static_cast<std::size_t>(needed), u'\0');
  const int written = MultiByteToWideChar(page, flags, data, size,
                                          reinterpret_cast<wchar_t*>(units.data()), needed);
  if (written <= 0) return std::nullopt;
  units.resize(static_cast<std::size_t>(written));
  return units;
}

bool is_double_byte(UINT page) {
  return page == 932 || page == 936 || page == 949 || page == 950;
}

}  // namespace

std::optional<std::u16string> decode_legacy_text(std::string_view bytes,
                                                 std::string_view encoding) {
  const auto page = code_page_of(encoding);
  // A name missing from the list and a code page this system does not have both give nothing.
  if (!page || !IsValidCodePage(*page)) return std::nullopt;
  if (bytes.empty()) return std::u16string();
  // Keeps the byte count well within the int that the conversion calls take.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX / 2)) return std::nullopt;
  // The stateful ISO-2022 page takes no flags.
  const DWORD strict = *page == 50220 ? 0 : MB_ERR_INVALID_CHARS;
  if (auto whole = convert(*page, strict, bytes)) return whole;
  if (!is_double_byte(*page)) return convert(*page, 0, bytes);
  // Malformed input somewhere: one character at a time, each failure a U+FFFD. A trail byte in
  // the ASCII range is read again on its own, as the standard's decoders do.
  std::u16string units;
  units.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<BYTE>(bytes[i]);
    // A lead byte with a byte after it is tried as a two-byte character; a lead byte at the very
    // end is tried alone.
    const std::size_t length = IsDBCSLeadByteEx(*page, lead) && i + 1 < bytes.size() ? 2 : 1;
    if (auto one = convert(*page, MB_ERR_INVALID_CHARS, bytes.substr(i, length))) {
      units += *one;
      i += length;
    } else {
      units.push_back(u'\xFFFD');
      // For example, a lead byte followed by 'A' that fails as a pair gives one U+FFFD, and 'A' is
      // then decoded on its own. A failed pair whose second byte is 0x80 or above is skipped
      // whole.
      i += length == 2 && static_cast<BYTE>(bytes[i + 1]) < 0x80 ? 1 : length;
    }
  }
  return units;
}

}  // namespace vb::chat
