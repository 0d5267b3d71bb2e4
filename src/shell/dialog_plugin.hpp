#pragma once
// The "dialog" plugin: message, open and save over the shell's DialogFacility.

#include "shell/plugin.hpp"

namespace vb::shell {

inline constexpr std::string_view kDialogPluginName = "dialog";

Plugin make_dialog_plugin();

}  // namespace vb::shell
