#pragma once
// A system call that a signal interrupts before it did anything is made again: a save, a read or a
// removal must not fail because the process caught a signal meanwhile.

#include <cerrno>

namespace vb::platform::posix {

// Calls `call` again while it fails (-1) with EINTR; its result otherwise. Not for close(),
// whose descriptor is gone even when it reports EINTR.
template <class Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace vb::platform::posix
