#include "url/identifier_chars.hpp"

namespace vb::url {

// Without a Unicode property table at hand, every non-ASCII code point counts as a name
// character; ASCII follows the identifier rules exactly.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c >= 0x80) return true;
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
  return first ? letter : (letter || (c >= '0' && c <= '9'));
}

}  // namespace vb::url
