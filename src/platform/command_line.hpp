#pragma once
// Splitting a single command-line text into arguments by the rules programs on Windows follow.
// A pure function, built everywhere so it is tested everywhere.

#include <string>
#include <string_view>
#include <vector>

namespace vb::platform {

// Splits `line` (UTF-16 units). Argument 0 ends at the first blank or tab outside quotes, its
// quotes dropped and its backslashes literal. Later arguments: 2n backslashes before a quote give
// n and the quote toggles quoting, 2n+1 give n and a literal quote; inside quotes "" gives one
// quote. An empty line gives no argument (the caller substitutes the executable's path).
std::vector<std::u16string> split_command_line(std::u16string_view line);

}  // namespace vb::platform
