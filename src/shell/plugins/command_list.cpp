/*
 * Turns a plugin's command list into a Plugin whose handler finds the called command by name in a
 * shared map and answers through the call's reply. JSON and bytes handlers return a Result that
 * becomes an ok or err reply. Reply handlers receive the call itself and answer on their own.
 */
#include "shell/plugins/command_list.hpp"

#include <map>
#include <memory>

namespace vb::shell::plugins {

// For plugin "fs" and command "read" the key is "plugin:fs|read".
std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

Plugin list_plugin(PluginCommands list, std::string_view page_script) {
  // The map is shared with the returned handler, so it lives as long as any copy of that handler.
  // If two records have the same name, emplace keeps only the first one.
  auto table = std::make_shared<std::map<std::string, Handler, std::less<>>>();
  for (CommandRecord& record : list.commands) {
    table->emplace(std::string(record.name), std::move(record.handler));
  }
  Plugin plugin;
  plugin.name = std::string(list.plugin);
  plugin.page_script = page_script;
  plugin.handler = [table](PageInvocation call) {
    const auto it = table->find(call.command);
    // An unknown command returns false and sends no reply.
    if (it == table->end()) return false;
    if (const auto* json = std::get_if<JsonHandler>(&it->second)) {
      Result<Json> answer = (*json)(call);
      if (answer) {
        // Compact JSON with non-ASCII kept as is; invalid UTF-8 is replaced rather than thrown on.
        call.reply.ok_json(answer->dump(-1, ' ', false, Json::error_handler_t::replace));
      } else {
        call.reply.err_text(answer.error());
      }
    } else if (const auto* bytes = std::get_if<BytesHandler>(&it->second)) {
      Result<std::string> answer = (*bytes)(call);
      if (answer) {
        call.reply.ok_bytes(std::move(*answer));
      } else {
        call.reply.err_text(answer.error());
      }
    } else {
      // Neither of the other two, so the variant holds a ReplyHandler. It takes the call, with its
      // reply, by move and must answer itself.
      std::get<ReplyHandler>(it->second)(std::move(call));
    }
    return true;
  };
  return plugin;
}

}  // namespace vb::shell::plugins
