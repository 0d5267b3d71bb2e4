#pragma once
// The program's one entry from the shell after start-up: serves the thirteen commands by exact
// name and tells the shell whether it did.

#include "shell/invocation.hpp"

namespace vb::commands {

// True for a command name it serves (the call is then answered exactly once, now or by its task);
// false, without answering, for any other name.
bool dispatch_command(shell::PageInvocation call);

}  // namespace vb::commands
