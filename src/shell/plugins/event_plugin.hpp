#pragma once
// The "event" plugin: pages listen to named events and send them to each other.

#include "shell/plugins/command_list.hpp"
#include "shell/plugins/plugin_state.hpp"

namespace vb::shell::plugins {

PluginCommands event_plugin(const StatePtr& state);

}  // namespace vb::shell::plugins
