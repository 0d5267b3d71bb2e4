/*
 * Fills the span from getrandom, looping because a call may give fewer bytes than asked, and
 * calling again when a signal interrupts it.
 */
#include "platform/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace vb::platform {

Status<> fill_random_bytes(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    filled += static_cast<std::size_t>(got);
  }
  return ok();
}

}  // namespace vb::platform
