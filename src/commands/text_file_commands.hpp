#pragma once
// Reading and writing a whole note as UTF-8 text, as page commands.

#include "shell/invocation.hpp"

namespace vb::commands {

void read_text_file_command(shell::PageInvocation& call);
void write_text_file_command(shell::PageInvocation& call);

}  // namespace vb::commands
