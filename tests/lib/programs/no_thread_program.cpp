// The start-up thread cannot be created, as the system can refuse it.
#include <cerrno>

#include "lib/run.hpp"

int main() {
  vb::lib::StartupSeams seams;
  seams.run_startup_thread = [](const std::string&, std::size_t, std::function<void()>) {
    return vb::Status<vb::platform::StartupThreadFailure>(vb::fail(
        vb::platform::StartupThreadFailure{vb::platform::StartupThreadStep::create, EAGAIN}));
  };
  vb::lib::run(seams);
}
