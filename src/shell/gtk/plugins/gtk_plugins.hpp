#pragma once
// Every core plugin of the shell on GTK: app, event, image, menu, path, resources, webview and
// window, with their page script. The tray plugin is deliberately absent.

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/plugins/gtk_core_host.hpp"
#include "shell/plugin.hpp"
#include "shell/plugins/command_list.hpp"

namespace vb::shell::gtk {

struct CorePlugins {
  std::vector<Plugin> plugins;
  // Runs after the shell's global page API.
  std::string page_script;
};

std::vector<plugins::PluginCommands> core_plugin_lists(std::shared_ptr<GtkCoreHost> host);

CorePlugins make_core_plugins(std::shared_ptr<GtkCoreHost> host);

}  // namespace vb::shell::gtk
