#pragma once
// The "window" plugin on GTK: what a page may ask of its windows and their monitors.

#include <memory>

#include "shell/gtk/plugins/gtk_core_host.hpp"
#include "shell/plugins/command_list.hpp"

namespace vb::shell::gtk {

plugins::PluginCommands window_plugin(std::shared_ptr<GtkCoreHost> host);

}  // namespace vb::shell::gtk
