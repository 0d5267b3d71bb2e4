/*
 * Lower-cases UTF-8 text: pure ASCII by the A-Z mapping alone, anything else through ICU,
 * converted to UTF-16 with U+FFFD for bad sequences, lowered in the root locale and converted
 * back. Each ICU step first measures and then writes, and any failure gives the input back
 * unchanged.
 */
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

#include "platform/text_case.hpp"
#include "text/ascii_case.hpp"

namespace vb::platform {

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string lowercase_full(std::string_view utf8) {
  // ASCII text has only the A-Z mapping; most names take this road.
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) c = text::ascii_lower(c);
    return out;
  }

  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  const auto length = static_cast<int32_t>(utf8.size());
  // A call with no buffer only measures: it sets `units` and reports U_BUFFER_OVERFLOW_ERROR,
  // which is expected here; any other failure gives up.
  u_strFromUTF8WithSub(nullptr, 0, &units, utf8.data(), length, 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(utf8);
  // One unit of room beyond the measured length lets the conversion end the text with a NUL.
  std::vector<UChar> source(static_cast<std::size_t>(units) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(source.data(), units + 1, nullptr, utf8.data(), length, 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::string(utf8);

  // The root locale: no language tailoring; Final_Sigma is applied by context.
  std::vector<UChar> lower(static_cast<std::size_t>(units) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t lower_units = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                     source.data(), units, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.resize(static_cast<std::size_t>(lower_units) + 1);
    status = U_ZERO_ERROR;
    lower_units = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), source.data(),
                               units, "", &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);

  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  // Measures the UTF-8 length; the overflow status of this measuring call is not checked, only
  // that of the writing call below.
  u_strToUTF8(nullptr, 0, &bytes, lower.data(), lower_units, &status);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  // Writes exactly `bytes` bytes; no NUL is needed, since the string holds its own length.
  u_strToUTF8(out.data(), bytes, nullptr, lower.data(), lower_units, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
}

}  // namespace vb::platform
