#pragma once
// The toolkit-free core plugins: app, event, image, menu, path and resources.

#include <memory>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/plugin.hpp"
#include "shell/plugins/base_directories.hpp"
#include "shell/plugins/command_list.hpp"
#include "shell/plugins/core_plugin_host.hpp"

namespace vb::shell::plugins {

// Their command lists over one shared state; a menu item the host reports picked reaches the
// pages' app listeners and "menu" event listeners.
std::vector<PluginCommands> logic_plugin_lists(std::shared_ptr<CorePluginHost> host,
                                               DirectoryEnvironment env, ProductInfo product);

std::vector<Plugin> make_logic_plugins(std::shared_ptr<CorePluginHost> host,
                                       DirectoryEnvironment env, ProductInfo product);

}  // namespace vb::shell::plugins
