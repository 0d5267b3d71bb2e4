#pragma once
// Bounds on how long a piece of work takes, for tests that tell bounded work from work that grows
// out of bounds. They count the processor time this process used, not the wall clock, which also
// counts the time other processes ran on a loaded machine; the sanitizer build gets ten times the
// room, as its allocator and checks cost that much.

#include <chrono>
#include <ctime>

namespace vb::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int kSlowdown = 10;
#else
inline constexpr int kSlowdown = 1;
#endif
#else
inline constexpr int kSlowdown = 1;
#endif

using WorkTime = std::chrono::duration<double>;

// Processor time used by the process so far (on Windows, std::clock counts wall time).
inline WorkTime work_time() {
  return WorkTime(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
}

// `seconds` in a plain build, scaled for the sanitizer build.
inline WorkTime work_bound(double seconds) {
  return WorkTime(seconds * kSlowdown);
}

}  // namespace vb::test
