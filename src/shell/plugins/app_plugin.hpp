#pragma once
// The "app" plugin: the product's facts, how it was installed, and the application's listeners.

#include <optional>
#include <string>

#include "shell/plugins/base_directories.hpp"
#include "shell/plugins/command_list.hpp"
#include "shell/plugins/plugin_state.hpp"

namespace vb::shell::plugins {

// How the program was installed: "deb" when the package database lists the executable,
// "appimage" when run from one, nothing otherwise.
std::optional<std::string> detect_bundle_type(const DirectoryEnvironment& env,
                                              std::string_view package_name);

PluginCommands app_plugin(const StatePtr& state);

}  // namespace vb::shell::plugins
