#pragma once
// The compact JSON string form every answer uses: only what JSON requires is escaped.

#include <string>
#include <string_view>

namespace vb::shell {

// Appends `text` as a JSON string: '"' and '\' escaped, \b \t \n \f \r, other controls as \u00xx
// (lower-case hex); everything else, U+007F and non-ASCII included, as its bytes.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// "null" or the text as a JSON string.
std::string json_null_or_string(const std::string* text);

}  // namespace vb::shell
