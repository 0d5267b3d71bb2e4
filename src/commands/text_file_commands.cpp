/*
 * Serves reading and writing a whole note at a path. The read answers the JSON string that
 * read_note_as_json builds with default settings, or its error text. The write passes the content
 * straight from the payload to write_file_safely and answers only success or the error.
 */
#include "commands/text_file_commands.hpp"

#include <string>

#include "commands/note_reading.hpp"
#include "platform/file_system.hpp"
#include "shell/ipc_args.hpp"

namespace vb::commands {

void read_text_file_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("path", call);
  if (!path) return call.reply.err_text(path.error());
  auto answer = read_note_as_json(*path);
  if (!answer) return call.reply.err_text(answer.error());
  call.reply.ok_json(std::move(*answer));
}

void write_text_file_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("path", call);
  if (!path) return call.reply.err_text(path.error());
  // The content is written from the payload itself: notes can be large.
  auto content = shell::ipc_read_string_arg_view("content", call);
  if (!content) return call.reply.err_text(content.error());
  shell::ipc_reply_unit(call.reply, platform::write_file_safely(*path, *content));
}

}  // namespace vb::commands
