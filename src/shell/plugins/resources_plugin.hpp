#pragma once
// The "resources" plugin: a document closes the resources it holds.

#include "shell/plugins/command_list.hpp"
#include "shell/plugins/plugin_state.hpp"

namespace vb::shell::plugins {

PluginCommands resources_plugin(const StatePtr& state);

}  // namespace vb::shell::plugins
