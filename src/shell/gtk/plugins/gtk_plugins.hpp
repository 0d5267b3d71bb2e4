#pragma once
// Every core plugin of the shell on GTK: app, event, image, menu, path, resources, webview and
// window. The tray plugin is deliberately absent.

#include <memory>
#include <vector>

#include "shell/gtk/plugins/gtk_core_host.hpp"
#include "shell/plugin.hpp"

namespace vb::shell::gtk {

std::vector<Plugin> make_core_plugins(std::shared_ptr<GtkCoreHost> host);

}  // namespace vb::shell::gtk
