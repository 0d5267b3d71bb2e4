#pragma once
// Registers the running program for the user as one that opens Markdown notes.

#include "shell/invocation.hpp"

namespace vb::commands {

void associate_files_command(shell::PageInvocation& call);

}  // namespace vb::commands
