#pragma once
// The "dialog" plugin: message, open and save over the shell's DialogFacility.

#include <cstddef>
#include <string>

#include "shell/plugin.hpp"
#include "shell/plugins/command_list.hpp"

namespace vb::shell::plugins {

inline constexpr std::string_view kDialogPluginName = "dialog";

// What a dialog may be asked to show, in bytes of UTF-8 and in counts: above any real dialog, and
// small enough for the toolkit to lay out on the main loop at once (a wrapped message of 4 KiB
// takes a few milliseconds, of 16 KiB a third of a second).
struct DialogLimits {
  static constexpr std::size_t message = 4 * 1024;
  static constexpr std::size_t title = 1024;
  static constexpr std::size_t buttons = 8;
  static constexpr std::size_t button_label = 256;
  static constexpr std::size_t filters = 64;
  static constexpr std::size_t filter_name = 256;
  static constexpr std::size_t extensions = 64;
  static constexpr std::size_t extension = 64;
  static constexpr std::size_t path = 4096;
};

// A message without a title of its own is titled `default_title`.
PluginCommands dialog_plugin(std::string default_title);
Plugin make_dialog_plugin(std::string default_title);

}  // namespace vb::shell::plugins
