#pragma once
// The hand-written page functions of the core plugins (scripts/core_plugins.js), a function
// expression that page_functions_script runs.

#include <string_view>

namespace vb::shell {

std::string_view core_plugins_hand_written_script();

}  // namespace vb::shell
