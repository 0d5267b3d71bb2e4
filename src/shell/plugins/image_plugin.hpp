#pragma once
// The "image" plugin: pictures from RGBA bytes, from PNG or ICO bytes and files, held as
// resources of the calling document.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/plugins/command_list.hpp"
#include "shell/plugins/plugin_state.hpp"

namespace vb::shell::plugins {

// At most kImageFileLimit bytes, whatever the path names: a device or a growing file has no end
// to wait for.
Result<std::string> read_image_file(std::string_view path);

PluginCommands image_plugin(const StatePtr& state);

}  // namespace vb::shell::plugins
