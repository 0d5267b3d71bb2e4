/*
 * Registers the running executable as the handler for .md and .markdown files and replies to the
 * page with the path it registered.
 */
#include "commands/associate_files.hpp"

#include "context/constants.hpp"
#include "platform/file_association.hpp"
#include "platform/process.hpp"
#include "shell/ipc_args.hpp"
#include "text/utf8_lossy.hpp"

namespace vb::commands {

void associate_files_command(shell::PageInvocation& call) {
  auto exe = platform::executable_path();
  // If the executable's path cannot be found, the page gets the error text and nothing is
  // registered.
  if (!exe) return call.reply.err_text(exe.error());
  platform::FileAssociation association;
  // The path is made UTF-8 lossily, and the same text goes into both the association and the
  // reply.
  association.exe_path = text::utf8_lossy(*exe);
  association.exe_name = std::string(platform::file_name_of(association.exe_path));
  association.display_name = std::string(context::kProductName);
  association.extensions = {".md", ".markdown"};
  if (auto registered = platform::register_file_association(association); !registered) {
    return call.reply.err_text(registered.error());
  }
  shell::ipc_reply_string(call.reply, "Fichiers associés à " + association.exe_name + " (" +
                                          association.exe_path + ") : .md, .markdown");
}

}  // namespace vb::commands
