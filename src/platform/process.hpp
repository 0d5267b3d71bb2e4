#pragma once
// The running process as the local commands see it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::platform {

// The process arguments as the system holds them, taken afresh on each call; argument 0 is the
// program. Each is a byte text (UTF-8 where the system's text is UTF-16).
Result<std::vector<std::string>> process_args();

// The full path of the running executable, taken afresh on each call.
Result<std::string> executable_path();

// The process's current folder, taken afresh on each call (UTF-8 where the system's text is
// UTF-16). It may be longer than the system's path limit.
Result<std::string> current_folder();

// The process environment's value of `name` (UTF-8); none when it is unset or empty.
std::optional<std::string> environment_variable(const std::string& name);

// The home folder the system's account record gives the user running the process; none where
// the system keeps no such record for it.
std::optional<std::string> account_home_folder();

// The part of `path` after its last separator by the system's rules; the whole text when it has
// none.
std::string_view file_name_of(std::string_view path);

}  // namespace vb::platform
