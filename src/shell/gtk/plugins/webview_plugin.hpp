#pragma once
// The "webview" plugin on GTK: the web views, their place and size, and the inspector.

#include <memory>

#include "shell/gtk/plugins/gtk_core_host.hpp"
#include "shell/plugins/command_list.hpp"

namespace vb::shell::gtk {

plugins::PluginCommands webview_plugin(std::shared_ptr<GtkCoreHost> host);

}  // namespace vb::shell::gtk
