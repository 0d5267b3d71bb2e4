/*
 * Builds a Plugin from two name-keyed tables, JSON commands and bytes commands, moved into const
 * maps that the handler shares. A call is looked up first in the JSON table and then in the bytes
 * table. A found command's Result becomes an ok or err reply. A name found in neither table
 * returns false with no reply.
 */
#include "shell/plugins/command_table.hpp"

#include <memory>

namespace vb::shell::plugins {

Plugin table_plugin(std::string name, CommandTable commands, BytesCommandTable bytes_commands) {
  auto table = std::make_shared<const CommandTable>(std::move(commands));
  auto bytes_table = std::make_shared<const BytesCommandTable>(std::move(bytes_commands));
  Plugin plugin;
  plugin.name = std::move(name);
  plugin.handler = [table, bytes_table](PageInvocation call) {
    // If a name is in both tables, the JSON command wins and the bytes one is never reached.
    if (auto it = table->find(call.command); it != table->end()) {
      Result<Json> answer = it->second(call);
      if (answer) {
        // Compact JSON; invalid UTF-8 is replaced instead of throwing.
        call.reply.ok_json(answer->dump(-1, ' ', false, Json::error_handler_t::replace));
      } else {
        call.reply.err_text(answer.error());
      }
      return true;
    }
    if (auto it = bytes_table->find(call.command); it != bytes_table->end()) {
      Result<std::string> answer = it->second(call);
      if (answer) {
        call.reply.ok_bytes(std::move(*answer));
      } else {
        call.reply.err_text(answer.error());
      }
      return true;
    }
    return false;
  };
  return plugin;
}

}  // namespace vb::shell::plugins
