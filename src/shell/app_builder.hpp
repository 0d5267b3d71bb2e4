#pragma once
// What the program hands the shell before the application is built: the invoke key, the filled
// bridge script, the plugins and the command handler.

#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/invocation.hpp"
#include "shell/plugin.hpp"

namespace vb::shell {

struct AppBuilder {
  std::string invoke_key;
  std::string bridge_script;
  std::vector<Plugin> plugins;
  CommandHandler command_handler;
};

// A fresh invoke key, the bridge filled with it, no plugin, and a handler that serves nothing.
Result<AppBuilder> default_app_builder();

// Refuses the reserved names "core" and the shell's own; replaces a plugin of the same name.
Status<> register_plugin(AppBuilder& builder, Plugin plugin);

void install_command_handler(AppBuilder& builder, CommandHandler handler);

}  // namespace vb::shell
