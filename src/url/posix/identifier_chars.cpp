/*
 * Tells whether a code point may begin or continue a name: '$' anywhere, '_' or ID_Start first,
 * and ID_Continue, ZWNJ or ZWJ after.
 */
#include <unicode/uchar.h>

#include "url/identifier_chars.hpp"

namespace vb::url {

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$') return true;
  if (first) return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

}  // namespace vb::url
