#pragma once
// The toolkit-free core plugins: app, event, image, menu, path and resources.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/core/base_directories.hpp"
#include "shell/core/core_plugin_host.hpp"
#include "shell/plugin.hpp"

namespace vb::shell::core {

// How the program was installed: "deb" when the package database lists the executable,
// "appimage" when run from one, nothing otherwise. The package is looked up as `package_name`
// and with its '_' written as '-'.
std::optional<std::string> detect_bundle_type(const DirectoryEnvironment& env,
                                              std::string_view package_name);

// The app plugin answers `name` and `version` from `product`.
std::vector<Plugin> make_logic_plugins(std::shared_ptr<CorePluginHost> host,
                                       DirectoryEnvironment env, ProductInfo product);

}  // namespace vb::shell::core
