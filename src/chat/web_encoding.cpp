/*
 * Maps an encoding label to its encoding name and decodes bytes in that encoding to UTF-8 text.
 * decode_web_text checks for a byte order mark first. It then sends the bytes to the UTF-16 or
 * lossy UTF-8 decoder, the replacement or user-defined rule, a per-byte table for single-byte
 * encodings, or a whole-text converter for the rest. Tables and converters come from ICU unless
 * VB_CHAT_NO_ICU is set; then Windows builds use decode_legacy_text, and other builds leave high
 * bytes as U+FFFD or read the bytes as lossy UTF-8. None of the decode paths fails: what cannot be
 * decoded becomes U+FFFD.
 */
#include "chat/web_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#ifndef VB_CHAT_NO_ICU
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#endif

#include "chat/unicode_text.hpp"
#if defined(VB_CHAT_NO_ICU) && defined(_WIN32)
#include "chat/legacy_decoder.hpp"
#endif

namespace vb::chat {

namespace {

struct LabelRow {
  std::string_view label;
  std::string_view encoding;
};

// Must stay sorted by label and hold lowercase labels, since encoding_for_label looks rows up with
// lower_bound on a lowered key.
constexpr LabelRow kLabels[] = {
#include "chat/encoding_labels.inc"
};

constexpr char32_t kReplacementChar = 0xFFFD;

bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  std::optional<char16_t> lead;
  std::size_t i = 0;
  // Reads two bytes a step; an odd last byte is left for the check after the loop.
  for (; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit = static_cast<char16_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    if (lead) {
      const char16_t high = *lead;
      lead.reset();
      // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_code_point(out,
                          0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{unit} - 0xDC00));
        continue;
      }
      // An unpaired lead: replaced, and the unit that broke the pair is read again.
      append_code_point(out, kReplacementChar);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_code_point(out, kReplacementChar);
    } else {
      append_code_point(out, unit);
    }
  }
  // A lead still waiting at the end, or a lone odd byte, gives one U+FFFD; when both happen there
  // is still only one.
  if (lead || i < bytes.size()) append_code_point(out, kReplacementChar);
  return out;
}

std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 0x80 stay ASCII. Each higher byte b maps to U+F780 + (b - 0x80), so 0x80 gives
    // U+F780 and 0xFF gives U+F7FF.
    append_code_point(out, b < 0x80 ? char32_t{b} : char32_t{0xF780} + (b - 0x80u));
  }
  return out;
}

#ifndef VB_CHAT_NO_ICU
// The converter names that hold the standard's tables for each legacy encoding.
std::string_view converter_name(std::string_view encoding) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"IBM866", "ibm-866"},
      {"ISO-8859-8-I", "ISO-8859-8"},
      {"GBK", "gb18030"},
      {"gb18030", "gb18030"},
      {"Big5", "Big5-HKSCS"},
      {"EUC-JP", "EUC-JP"},
      {"ISO-2022-JP", "ISO-2022-JP"},
      {"Shift_JIS", "windows-31j"},
      {"EUC-KR", "windows-949"},
      {"ISO-8859-10", "iso-8859_10-1998"},
      {"ISO-8859-14", "iso-8859_14-1998"},
  };
  for (const auto& [name, converter] : kNames) {
    if (name == encoding) return converter;
  }
  // Any other encoding name is passed to the converter as it stands.
  return encoding;
}
#endif

// ISO-8859-16 is missing from some converter sets; its upper half, written out.
constexpr std::array<char16_t, 96> kIso8859_16High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

bool is_single_byte(std::string_view encoding) {
  return encoding == "IBM866" || encoding.starts_with("ISO-8859-") ||
         encoding.starts_with("KOI8-") || encoding == "macintosh" ||
         encoding.starts_with("windows-") || encoding == "x-mac-cyrillic";
}

using HighHalf = std::array<char32_t, 128>;  // bytes 0x80..0xFF; U+FFFD where unmapped

HighHalf build_high_half(std::string_view encoding) {
  HighHalf table;
  table.fill(kReplacementChar);
  // Built without a converter: 0x80..0x9F map to the same code points, and 0xA0..0xFF come from
  // kIso8859_16High.
  if (encoding == "ISO-8859-16") {
    for (unsigned b = 0x80; b < 0xA0; ++b) table[b - 0x80] = b;
    for (unsigned b = 0xA0; b < 0x100; ++b) table[b - 0x80] = kIso8859_16High[b - 0xA0];
    return table;
  }
#ifndef VB_CHAT_NO_ICU
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(std::string(converter_name(encoding)).c_str(), &status);
  if (U_FAILURE(status) || conv == nullptr) return table;
  // With the stop callback, an unmappable byte makes its conversion fail, so its slot keeps U+FFFD
  // instead of the converter's own substitute.
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    UChar units[4];
    status = U_ZERO_ERROR;
    // Reset before each byte so that no state from the previous byte carries over.
    ucnv_reset(conv);
    const int32_t n = ucnv_toUChars(conv, units, 4, &byte, 1, &status);
    // Only a byte that yields exactly one UTF-16 unit is kept; a byte that maps to two units or to
    // none stays U+FFFD.
    if (U_SUCCESS(status) && n == 1) table[b - 0x80] = units[0];
  }
  ucnv_close(conv);
#elif defined(_WIN32)
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const auto units = decode_legacy_text(std::string(1, static_cast<char>(b)), encoding);
    if (units && units->size() == 1) table[b - 0x80] = (*units)[0];
  }
#endif
  if (encoding == "KOI8-U") {
    // The standard's KOI8-U also carries the Belarusian short u.
    table[0xAE - 0x80] = 0x045E;
    table[0xBE - 0x80] = 0x040E;
  }
  return table;
}

std::string decode_single_byte(std::string_view bytes, std::string_view encoding) {
  // The 128-entry table is built once per call, so the converter is opened once per body rather
  // than once per byte.
  const HighHalf table = build_high_half(encoding);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      append_code_point(out, table[b - 0x80]);
    }
  }
  return out;
}

std::string decode_multi_byte(std::string_view bytes, std::string_view encoding) {
#ifdef VB_CHAT_NO_ICU
#if defined(_WIN32)
  if (const auto units = decode_legacy_text(bytes, encoding)) {
    std::string le;
    le.reserve(units->size() * 2);
    for (char16_t u : *units) {
      le.push_back(static_cast<char>(u & 0xFF));
      le.push_back(static_cast<char>(u >> 8));
    }
    return decode_utf16(le, false);
  }
#endif
  (void)encoding;
  // With no converter for this encoding, the bytes are read as UTF-8 and invalid sequences become
  // U+FFFD.
  return utf8_lossy(bytes);
#else
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(std::string(converter_name(encoding)).c_str(), &status);
  // A name the converter does not know falls back to reading the bytes as UTF-8.
  if (U_FAILURE(status) || conv == nullptr) return utf8_lossy(bytes);
  // Malformed input becomes U+FFFD rather than the converter's own substitute.
  const UChar replacement[] = {0xFFFD};
  status = U_ZERO_ERROR;
  ucnv_setSubstString(conv, replacement, 1, &status);
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  // Room for two UTF-16 units per input byte plus slack. If the output still does not fit, the
  // status fails and the bytes are read as UTF-8.
  std::u16string units(bytes.size() * 2 + 16, u'\0');
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(units.data()),
                                  static_cast<int32_t>(units.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(conv);
  if (U_FAILURE(status)) return utf8_lossy(bytes);
  units.resize(static_cast<std::size_t>(n));
  std::string le;
  le.reserve(units.size() * 2);
  // Lays the units out little-endian so that decode_utf16 turns them into UTF-8, with unpaired
  // surrogates replaced.
  for (char16_t u : units) {
    le.push_back(static_cast<char>(u & 0xFF));
    le.push_back(static_cast<char>(u >> 8));
  }
  return decode_utf16(le, false);
#endif
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_white_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_white_space(label.back())) label.remove_suffix(1);
  std::string lowered(label);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
  const auto it =
      std::lower_bound(std::begin(kLabels), std::end(kLabels), lowered,
                       [](const LabelRow& row, const std::string& key) { return row.label < key; });
  // A label not in the table gives no encoding, and response_body_text then uses UTF-8.
  if (it == std::end(kLabels) || it->label != lowered) return std::nullopt;
  return it->encoding;
}

std::string decode_web_text(std::string_view bytes, std::string_view encoding) {
  // A byte order mark overrides the label: EF BB BF selects UTF-8, FE FF selects UTF-16
  // big-endian, and FF FE selects UTF-16 little-endian, each with the mark removed.
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (encoding == "UTF-8") return utf8_lossy(bytes);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  // A non-empty body becomes one U+FFFD; an empty body stays empty.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding == "x-user-defined") return decode_user_defined(bytes);
  if (is_single_byte(encoding)) return decode_single_byte(bytes, encoding);
  // Every other name, such as GBK or Shift_JIS, goes to the multi-byte converter.
  return decode_multi_byte(bytes, encoding);
}

}  // namespace vb::chat
