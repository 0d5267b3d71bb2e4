/*
 * Serves the folder, existence, removal and rename commands. Each reads its string arguments and
 * answers an argument error as text; otherwise it hands a platform call's result to ipc_reply_unit
 * or ipc_reply_bool.
 */
#include "commands/path_commands.hpp"

#include "platform/file_system.hpp"
#include "shell/ipc_args.hpp"

namespace vb::commands {

namespace {

// The query follows links, so a link to a folder counts as a folder here.
bool names_folder(std::string_view path) {
  auto status = platform::stat_path(path);
  return status && status->kind == platform::PathKind::folder;
}

}  // namespace

void mkdir_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("path", call);
  if (!path) return call.reply.err_text(path.error());
  shell::ipc_reply_unit(call.reply, platform::create_dir_all(*path));
}

void dir_exists_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("path", call);
  if (!path) return call.reply.err_text(path.error());
  shell::ipc_reply_bool(call.reply, names_folder(*path));
}

void path_exists_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("path", call);
  if (!path) return call.reply.err_text(path.error());
  // Any path the query can stat, of any kind, answers true; a failing query answers false.
  shell::ipc_reply_bool(call.reply, platform::stat_path(*path).has_value());
}

void delete_path_command(shell::PageInvocation& call) {
  auto given = shell::ipc_read_string_arg("path", call);
  if (!given) return call.reply.err_text(given.error());
  // "dir/." names "dir" on every system; a path that names no entry by name is refused before
  // anything of it is removed.
  auto path = platform::removal_target(*given);
  if (!path) return call.reply.err_text(path.error());
  // The query follows links; both removals then act on the link itself.
  auto status = platform::stat_path(*path);
  // A target the query cannot stat answers success, so a second delete of the same path is not an
  // error.
  if (!status) return shell::ipc_reply_unit(call.reply, ok());  // nothing there to remove
  // A folder, or a link to one, is removed with remove_tree; anything else goes to remove_file.
  if (status->kind == platform::PathKind::folder) {
    return shell::ipc_reply_unit(call.reply, platform::remove_tree(*path));
  }
  shell::ipc_reply_unit(call.reply, platform::remove_file(*path));
}

void rename_path_command(shell::PageInvocation& call) {
  auto old_path = shell::ipc_read_string_arg("oldPath", call);
  if (!old_path) return call.reply.err_text(old_path.error());
  auto new_path = shell::ipc_read_string_arg("newPath", call);
  if (!new_path) return call.reply.err_text(new_path.error());

  // Missing parent folders of newPath are made first; an absent or empty parent skips this step.
  if (auto parent = platform::parent_path(*new_path); parent && !parent->empty()) {
    if (!names_folder(*parent)) {
      if (auto made = platform::create_dir_all(*parent); !made) {
        // A parent that cannot be made is answered as the error, and the rename is not tried.
        return shell::ipc_reply_unit(call.reply, made);
      }
    }
  }
  // The rename's own result is the answer, success or error.
  shell::ipc_reply_unit(call.reply, platform::rename_path(*old_path, *new_path));
}

}  // namespace vb::commands
