/*
 * Finds the X display for end-to-end tests: it reuses a non-empty DISPLAY, or else starts Xvfb
 * with -displayfd and reads the display number Xvfb writes to a pipe. The returned VirtualDisplay
 * holds the server process only in the second case, which is what owned() reports.
 */
#include "virtual_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vb::e2e {
namespace {

// Bounds the whole wait for Xvfb's display number; the failure text at the end says 15 s, so both
// must change together.
constexpr auto kStartTimeout = std::chrono::seconds(15);

}  // namespace

vb::Result<VirtualDisplay> VirtualDisplay::open(const std::string& log_path) {
  VirtualDisplay display;
  if (const char* existing = std::getenv("DISPLAY"); existing && *existing) {
    display.name_ = existing;
    return display;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return vb::fail(std::string("pipe: ") + std::strerror(errno));
  SpawnOptions options;
  // Xvfb picks a free display number itself and writes it to the descriptor once it is ready.
  options.argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                  "-screen",       "0",          "1920x1080x24",
                  "-nolisten",     "tcp",        "-noreset"};
  options.environment = current_environment();
  options.output_path = log_path;
  options.inherit_fd = fds[1];
  auto server = ChildProcess::spawn(options);
  // The parent drops its write end right after spawning, so once Xvfb exits or closes its copy the
  // read below sees end of file instead of waiting for the timeout.
  close(fds[1]);
  if (!server) {
    close(fds[0]);
    return vb::fail("cannot start Xvfb: " + server.error());
  }
  display.server_ = std::make_unique<ChildProcess>(std::move(*server));

  std::string number;
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (number.empty() || number.back() != '\n') {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[16];
    ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    return vb::fail("Xvfb did not report a display within 15 s (log: " + log_path + ")");
  }
  // Xvfb writes for example "7\n": the newline is dropped and the name becomes ":7".
  number.pop_back();
  display.name_ = ":" + number;
  return display;
}

}  // namespace vb::e2e
