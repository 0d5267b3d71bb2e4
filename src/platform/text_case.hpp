#pragma once
// Language-independent lower-casing of UTF-8 text.

#include <string>
#include <string_view>

namespace vb::platform {

// The full default lower-case mapping of the whole text (U+0130 gives "i" + U+0307; a capital
// sigma becomes final after a cased letter with none after it, case-ignorables skipped). No
// language tailoring. Invalid UTF-8 sequences come back as U+FFFD.
std::string lowercase_full(std::string_view utf8);

}  // namespace vb::platform
