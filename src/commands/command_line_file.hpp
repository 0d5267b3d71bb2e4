#pragma once
// The note file the program was started with.

#include "shell/invocation.hpp"

namespace vb::commands {

void open_from_arg_command(shell::PageInvocation& call);

}  // namespace vb::commands
