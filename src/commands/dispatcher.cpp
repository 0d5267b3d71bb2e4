/*
 * Routes a page command by its exact name through two fixed tables. A name in kSyncCommands runs
 * at once on the calling thread with the invocation by reference; a name in kTaskCommands has its
 * invocation moved into a closure spawned on the shared async runtime, so the dispatcher returns
 * before the answer. The tables are searched in that order, the first equal name wins.
 */
#include "commands/dispatcher.hpp"

#include <string_view>

#include "chat/chat_call.hpp"
#include "commands/associate_files.hpp"
#include "commands/command_line_file.hpp"
#include "commands/dialog_commands.hpp"
#include "commands/folder_listing.hpp"
#include "commands/path_commands.hpp"
#include "commands/text_file_commands.hpp"
#include "shell/async_runtime.hpp"

namespace vb::commands {

namespace {

using SyncCommand = void (*)(shell::PageInvocation&);
using TaskCommand = void (*)(shell::PageInvocation);

struct SyncEntry {
  std::string_view name;
  SyncCommand run;
};

struct TaskEntry {
  std::string_view name;
  TaskCommand run;
};

// Gives the chat call the TaskCommand type in this namespace, so it can sit in kTaskCommands
// beside the dialog tasks.
void ollama_chat_task(shell::PageInvocation call) {
  chat::ollama_chat_invoke(std::move(call));
}

constexpr SyncEntry kSyncCommands[] = {
    {"read_text_file", read_text_file_command}, {"write_text_file", write_text_file_command},
    {"list_entries", list_entries_command},     {"mkdir", mkdir_command},
    {"dir_exists", dir_exists_command},         {"path_exists", path_exists_command},
    {"delete_path", delete_path_command},       {"rename_path", rename_path_command},
    {"open_from_arg", open_from_arg_command},   {"associate_files", associate_files_command},
};

constexpr TaskEntry kTaskCommands[] = {
    {"pick_directory", pick_directory_task},
    {"pick_open_path", pick_open_path_task},
    {"ollama_chat", ollama_chat_task},
};

}  // namespace

bool dispatch_command(shell::PageInvocation call) {
  const std::string_view name = call.command;
  for (const auto& entry : kSyncCommands) {
    if (name == entry.name) {
      // A sync command answers through call.reply before it returns.
      entry.run(call);
      return true;
    }
  }
  for (const auto& entry : kTaskCommands) {
    if (name == entry.name) {
      // The invocation is moved into the closure: from here only the task holds it and answers it.
      shell::AsyncRuntime::shared().spawn(
          [run = entry.run, task_call = std::move(call)]() mutable { run(std::move(task_call)); });
      return true;
    }
  }
  // Nothing has touched the call on this path, so it leaves unanswered.
  return false;
}

}  // namespace vb::commands
