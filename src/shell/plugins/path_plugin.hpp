#pragma once
// The "path" plugin: the base folders and the path rules.

#include "shell/plugins/command_list.hpp"
#include "shell/plugins/plugin_state.hpp"

namespace vb::shell::plugins {

PluginCommands path_plugin(const StatePtr& state);

}  // namespace vb::shell::plugins
