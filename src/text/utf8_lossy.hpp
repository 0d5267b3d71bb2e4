#pragma once
// Repairing byte texts into UTF-8.

#include <string>
#include <string_view>

namespace vb::text {

// `bytes` with each maximal ill-formed subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string& out, std::string_view bytes);

}  // namespace vb::text
