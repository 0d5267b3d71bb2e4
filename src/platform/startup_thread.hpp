#pragma once
// The start-up thread: created with a stack of its own size, named, and waited for at once.

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace vb::platform {

enum class StartupThreadStep {
  create,  // the thread could not be created
  join,    // waiting for the thread failed; it may still be running
};

struct StartupThreadFailure {
  StartupThreadStep step = StartupThreadStep::create;
  int code = 0;  // the system's error code; os_error_text words it
};

// Runs `work` on a new thread with `stack_bytes` of stack, named `name` as far as the system keeps
// names, and waits for it without a time limit. `work` must not throw. After a join failure the
// thread keeps `work` alive for as long as it runs.
Status<StartupThreadFailure> run_startup_thread(const std::string& name, std::size_t stack_bytes,
                                                std::function<void()> work);

}  // namespace vb::platform
