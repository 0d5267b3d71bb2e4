#pragma once
// Folder creation, existence tests, removal and renaming, as page commands.

#include "shell/invocation.hpp"

namespace vb::commands {

void mkdir_command(shell::PageInvocation& call);
void dir_exists_command(shell::PageInvocation& call);
void path_exists_command(shell::PageInvocation& call);
void delete_path_command(shell::PageInvocation& call);
void rename_path_command(shell::PageInvocation& call);

}  // namespace vb::commands
