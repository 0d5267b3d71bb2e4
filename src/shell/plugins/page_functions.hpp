#pragma once
// The page script of the core plugins, window.__TRAMA__.<plugin>: the plain functions made from
// the command lists, then the hand-written ones, each plugin's object frozen.

#include <span>
#include <string>
#include <string_view>

#include "shell/plugins/command_list.hpp"

namespace vb::shell::plugins {

// `hand_written` is a function expression of (api, plugins, keys): `plugins` holds each plugin's
// object of plain functions, to which it adds its own; `keys.PLUGIN.COMMAND` every listed
// command's key.
std::string page_functions_script(std::span<const PluginCommands> lists,
                                  std::string_view hand_written);

}  // namespace vb::shell::plugins
