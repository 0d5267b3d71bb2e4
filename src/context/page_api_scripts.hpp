#pragma once
// The scripts of the global page interface, appended to every web view's initialisation scripts.

#include <span>
#include <string_view>

namespace vb::context {

// The shell's script first, the dialog facility's second.
std::span<const std::string_view> page_api_scripts();

}  // namespace vb::context
