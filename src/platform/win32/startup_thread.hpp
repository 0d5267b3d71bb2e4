#pragma once
// The start-up thread on Windows: created with a reserved (not committed) stack, named, and
// waited for at once.

#include <cstddef>
#include <functional>
#include <string>

namespace vb::platform::win32 {

enum class StartupOutcome {
  finished,     // the work returned
  work_failed,  // the work stopped with an exception; `report` holds its message
  not_started,  // the thread could not be created; `report` holds the start-up failure text
  wait_failed,  // waiting for the thread failed; `report` holds the failure text
};

struct StartupResult {
  StartupOutcome outcome = StartupOutcome::finished;
  std::string report;
};

// Runs `work` on a new thread with `stack_bytes` reserved and the description `name` (where the
// system offers thread descriptions), and waits for it without a time limit. A failure of the
// work is reported on standard error, naming the thread, before this returns.
StartupResult run_startup_thread(const std::wstring& name, std::size_t stack_bytes,
                                 std::function<void()> work);

}  // namespace vb::platform::win32
