#pragma once
// The toolkit-free core plugins: app, event, image, menu, path and resources.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugins/base_directories.hpp"
#include "shell/plugins/core_plugin_host.hpp"
#include "shell/plugin.hpp"

namespace vb::shell::plugins {

// How the program was installed: "deb" when the package database lists the executable,
// "appimage" when run from one, nothing otherwise.
std::optional<std::string> detect_bundle_type(const DirectoryEnvironment& env);

std::vector<Plugin> make_logic_plugins(std::shared_ptr<CorePluginHost> host,
                                       DirectoryEnvironment env);

}  // namespace vb::shell::plugins
