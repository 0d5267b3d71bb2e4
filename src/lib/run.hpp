#pragma once
// The start-up sequence of the program.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/startup_thread.hpp"

namespace vb::lib {

using StartupThreadRunner = std::function<Status<platform::StartupThreadFailure>(
    const std::string& name, std::size_t stack_bytes, std::function<void()> work)>;

// What a test build's own entry point changes in the start-up; the shipped program changes none.
struct StartupSeams {
  std::optional<std::string> start_page;              // in place of the compiled-in start page
  std::optional<std::string> loopback_grant_pattern;  // in place of the loopback grant's pattern
  StartupThreadRunner run_startup_thread = platform::run_startup_thread;
};

// Prepares the shell, builds the context on its own thread, builds the application and runs its
// event loop. Never returns: the process ends in the event loop, or with exit code 101 when a
// start-up step fails.
[[noreturn]] void run(const StartupSeams& seams = {});

}  // namespace vb::lib
