#include "commands/command_line_file.hpp"

#include "platform/file_system.hpp"
#include "platform/process.hpp"
#include "text/json_string.hpp"
#include "text/utf8_check.hpp"

namespace vb::commands {

namespace {

bool names_regular_file(const std::string& path) {
  auto status = platform::stat_path(path);
  return status && status->kind == platform::PathKind::file && status->regular;
}

}  // namespace

void open_from_arg_command(shell::PageInvocation& call) {
  const std::string* answer = nullptr;
  auto args = platform::process_args();
  if (args) {
    for (std::size_t i = 1; i < args->size(); ++i) {
      const std::string& arg = (*args)[i];
      // An argument that is no text cannot be answered as one; it is passed over.
      if (!text::is_valid_utf8(arg)) continue;
      if (names_regular_file(arg)) {
        answer = &arg;
        break;
      }
    }
  }
  call.reply.ok_json(text::json_null_or_string(answer));
}

}  // namespace vb::commands
