/*
 * Maps encoding labels to encoding names through a sorted label table, and decodes whole bodies to
 * UTF-8. A byte order mark is checked first and selects UTF-8 or UTF-16. Without one, the encoding
 * name selects UTF-8, UTF-16, the replacement encoding, x-user-defined or a legacy decoder, with
 * lossy UTF-8 for any other name.
 */
#include "chat/encoding/web_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "chat/encoding/legacy_decoders.hpp"
#include "text/ascii_case.hpp"
#include "text/code_point.hpp"
#include "text/utf8_lossy.hpp"

namespace vb::chat {

namespace {

struct LabelRow {
  std::string_view label;
  std::string_view encoding;
};

// Must be sorted by label in byte order, because encoding_for_label searches it with lower_bound.
constexpr LabelRow kLabels[] = {
#include "chat/encoding/encoding_labels.inc"
};

constexpr char32_t kReplacementChar = 0xFFFD;

bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

using text::ascii_lower;

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  std::optional<char16_t> lead;
  std::size_t i = 0;
  // Reads whole two-byte units; an odd trailing byte is left for the check after the loop.
  for (; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit = static_cast<char16_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    if (lead) {
      const char16_t high = *lead;
      lead.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        text::append_code_point(
            out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{unit} - 0xDC00));
        continue;
      }
      // An unpaired lead: replaced, and the unit that broke the pair is read again.
      text::append_code_point(out, kReplacementChar);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      text::append_code_point(out, kReplacementChar);
    } else {
      text::append_code_point(out, unit);
    }
  }
  // A lead still open at the end, an odd last byte, or both together give a single U+FFFD.
  if (lead || i < bytes.size()) text::append_code_point(out, kReplacementChar);
  return out;
}

std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up map to U+F780 onward, so 0x80 becomes U+F780 and 0xFF becomes U+F7FF.
    text::append_code_point(out, b < 0x80 ? char32_t{b} : char32_t{0xF780} + (b - 0x80u));
  }
  return out;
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
  // lower_bound only finds the first label not below the key, so an exact match still has to be
  // checked.
  if (it == std::end(kLabels) || it->label != lowered) return std::nullopt;
  return it->encoding;
}

std::string decode_web_text(std::string_view bytes, std::string_view encoding) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return text::utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (encoding == "UTF-8") return text::utf8_lossy(bytes);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  // Any non-empty body becomes a single U+FFFD, and an empty body becomes nothing.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding == "x-user-defined") return decode_user_defined(bytes);
  if (auto legacy = decode_legacy(bytes, encoding)) return std::move(*legacy);
  // Reached for a name that decode_legacy does not handle.
  return text::utf8_lossy(bytes);
}

}  // namespace vb::chat
