#include "commands/text_file_commands.hpp"

#include <string>

#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_text.hpp"
#include "shell/ipc_args.hpp"
#include "shell/json_text.hpp"

namespace vb::commands {

void read_text_file_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("read_text_file", "path", call);
  if (!path) return call.reply.err_text(path.error());
  auto bytes = platform::read_whole_file(*path);
  if (!bytes) return call.reply.err_text(bytes.error());
  if (!platform::is_valid_utf8(*bytes)) return call.reply.err_text(platform::kNotUtf8);
  std::string answer;
  // Room for the quotes and a few escapes (line ends, mostly) without growing.
  platform::reserve_large(answer, bytes->size() + bytes->size() / 16 + 16);
  shell::append_json_string(answer, *bytes);
  *bytes = std::string();  // one large buffer at a time from here
  call.reply.ok_json(std::move(answer));
}

void write_text_file_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("write_text_file", "path", call);
  if (!path) return call.reply.err_text(path.error());
  // The content is written from the payload itself: notes can be large.
  auto content = shell::ipc_read_string_arg_view("write_text_file", "content", call);
  if (!content) return call.reply.err_text(content.error());
  shell::ipc_reply_unit(call.reply, platform::write_file_safely(*path, *content));
}

}  // namespace vb::commands
