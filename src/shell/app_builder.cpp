/*
 * Prepares the AppBuilder: default_app_builder makes the invoke key and fills the bridge script
 * with it, and the other two functions then change the plugin list or the handler in place.
 */
#include "shell/app_builder.hpp"

#include <algorithm>

#include "shell/bridge_script.hpp"
#include "shell/invoke_key.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell_names.hpp"

namespace vb::shell {

Result<AppBuilder> default_app_builder() {
  auto key = make_invoke_key();
  if (!key) return fail(std::move(key).error());
  AppBuilder builder;
  // The key is used here before it is moved into the builder below, so these two steps must stay
  // in this order.
  builder.bridge_script = fill_bridge_template(bridge_template(), prepare_message_script(), kOsName,
                                               kChannelFetchCommand, *key);
  builder.invoke_key = std::move(*key);
  builder.command_handler = [](PageInvocation) { return false; };
  return builder;
}

Status<> register_plugin(AppBuilder& builder, Plugin plugin) {
  if (plugin.name == "core" || plugin.name == kShellName) {
    return fail(std::string("valid plugin"));
  }
  // The old plugin is removed first, so each name appears once and the new plugin ends up last.
  std::erase_if(builder.plugins, [&](const Plugin& p) { return p.name == plugin.name; });
  builder.plugins.push_back(std::move(plugin));
  return ok();
}

void install_command_handler(AppBuilder& builder, CommandHandler handler) {
  builder.command_handler = std::move(handler);
}

}  // namespace vb::shell
