#pragma once
// The shell's page scripts, embedded from src/shell/scripts at build time.

#include <string_view>

namespace vb::shell {

// The bridge with its four placeholders, see fill_bridge_template.
std::string_view bridge_template();
// Turns a call's payload into {contentType, data}; inserted into the bridge as script text.
std::string_view prepare_message_script();
// Runs in the shell's isolated script world of every frame and carries calls to the native side.
std::string_view isolated_bridge_script();
// window.__TRAMA__ with core.invoke, core.Channel and core.transformCallback.
std::string_view global_api_script();
// window.__TRAMA__.dialog: message, ask, confirm, open, save.
std::string_view dialog_api_script();
// The dialog plugin's own page script: replaces alert and confirm.
std::string_view dialog_plugin_script();

}  // namespace vb::shell
