#pragma once
// Which code points may appear in a pattern group name (`:name`).

namespace vb::url {

// ID_Start, "$" or "_" first; then ID_Continue, "$", ZWNJ or ZWJ.
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace vb::url
