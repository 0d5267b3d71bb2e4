// The start-up thread runs, then the wait for it fails, as the system can make it fail.
#include <cerrno>

#include "lib/run.hpp"

int main() {
  vb::lib::StartupSeams seams;
  seams.run_startup_thread = [](const std::string& name, std::size_t stack_bytes,
                                std::function<void()> work) {
    auto ran = vb::platform::run_startup_thread(name, stack_bytes, std::move(work));
    if (!ran) return ran;
    return vb::Status<vb::platform::StartupThreadFailure>(vb::fail(
        vb::platform::StartupThreadFailure{vb::platform::StartupThreadStep::join, EDEADLK}));
  };
  vb::lib::run(seams);
}
