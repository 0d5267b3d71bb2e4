#pragma once
// The "menu" plugin: menus and their items as resources of the calling document, shown by the
// host as window, application and popup menus.

#include "shell/plugins/command_list.hpp"
#include "shell/plugins/plugin_state.hpp"

namespace vb::shell::plugins {

PluginCommands menu_plugin(const StatePtr& state);

}  // namespace vb::shell::plugins
