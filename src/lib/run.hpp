#pragma once
// The start-up sequence of the program.

namespace vb::lib {

// Prepares the shell, builds the context on its own thread, builds the application and runs its
// event loop. Never returns: the process ends in the event loop, or with exit code 101 when a
// start-up step fails.
[[noreturn]] void run();

}  // namespace vb::lib
