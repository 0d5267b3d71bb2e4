/*
 * Gathers the shared logic plugin lists plus the GTK webview and window lists, and turns them into
 * plugins with one page script built from all of them.
 */
#include "shell/gtk/plugins/gtk_plugins.hpp"

#include "shell/gtk/plugins/webview_plugin.hpp"
#include "shell/gtk/plugins/window_plugin.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/plugins/core_plugins_script.hpp"
#include "shell/plugins/page_functions.hpp"

namespace vb::shell::gtk {

std::vector<plugins::PluginCommands> core_plugin_lists(std::shared_ptr<GtkCoreHost> host) {
  // With no host, the lists are still built, using an empty identifier and default product info.
  auto env = plugins::process_directory_environment(host ? host->identifier() : std::string());
  ProductInfo product = host ? host->product() : ProductInfo{};
  std::vector<plugins::PluginCommands> lists =
      plugins::logic_plugin_lists(host, std::move(env), std::move(product));
  lists.push_back(webview_plugin(host));
  lists.push_back(window_plugin(host));
  return lists;
}

CorePlugins make_core_plugins(std::shared_ptr<GtkCoreHost> host) {
  std::vector<plugins::PluginCommands> lists = core_plugin_lists(std::move(host));
  CorePlugins core;
  // The script is generated from every list before the lists are moved into plugins.
  core.page_script = plugins::page_functions_script(lists, core_plugins_hand_written_script());
  for (plugins::PluginCommands& list : lists) {
    core.plugins.push_back(plugins::list_plugin(std::move(list)));
  }
  return core;
}

}  // namespace vb::shell::gtk
