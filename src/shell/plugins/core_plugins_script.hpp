#pragma once
// The page functions of the core plugins; runs after the shell's global page API.

#include <string_view>

namespace vb::shell {

std::string_view core_plugins_api_script();

}  // namespace vb::shell
