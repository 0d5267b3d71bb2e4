#include "commands/text_file_commands.hpp"

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_text.hpp"
#include "shell/ipc_args.hpp"

namespace vb::commands {

void read_text_file_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("read_text_file", "path", call);
  if (!path) return call.reply.err_text(path.error());
  auto bytes = platform::read_whole_file(*path);
  if (bytes && !platform::is_valid_utf8(*bytes)) {
    return call.reply.err_text(platform::kNotUtf8);
  }
  shell::ipc_reply_string(call.reply, bytes);
}

void write_text_file_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("write_text_file", "path", call);
  if (!path) return call.reply.err_text(path.error());
  auto content = shell::ipc_read_string_arg("write_text_file", "content", call);
  if (!content) return call.reply.err_text(content.error());
  shell::ipc_reply_unit(call.reply, platform::write_file_safely(*path, *content));
}

}  // namespace vb::commands
