#pragma once
// Picking a note file or a notes folder in the system's own dialogs. Each runs as a task: it waits
// on its worker thread while the dialog is open, never on the main loop.

#include "shell/invocation.hpp"

namespace vb::commands {

void pick_open_path_task(shell::PageInvocation call);
void pick_directory_task(shell::PageInvocation call);

}  // namespace vb::commands
