// The start-up thread on this system: its own stack, waited for, and a creation the system
// refuses reported with the system's code.
#include "platform/startup_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "platform/os_error.hpp"

namespace vb::platform {
namespace {

constexpr std::size_t kStartupStack = std::size_t{8} << 20;

// Touches one byte a page of a `bytes`-long frame: more than a default Windows thread (1 MiB) has.
[[gnu::noinline]] std::size_t use_stack(std::size_t bytes) {
  constexpr std::size_t kFrame = std::size_t{6} << 20;
  volatile char frame[kFrame];
  for (std::size_t at = 0; at < bytes && at < kFrame; at += 4096) frame[at] = static_cast<char>(at);
  return frame[0] == 0 ? bytes : 0;
}

TEST(StartupThread, RunsTheWorkOnItsOwnThreadWithItsStackAndWaitsForIt) {
  std::atomic<bool> finished{false};
  std::thread::id worker;
  std::size_t used = 0;
  auto ran = run_startup_thread("generated trama context creation", kStartupStack, [&] {
    worker = std::this_thread::get_id();
    used = use_stack(std::size_t{6} << 20);
    finished = true;
  });
  ASSERT_TRUE(ran) << os_error_text(ran.error().code);
  EXPECT_TRUE(finished.load());  // already done when the call returns
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(used, std::size_t{6} << 20);
}

TEST(StartupThread, AStackTheSystemCannotGiveIsACreationFailureWithItsCode) {
  bool ran = false;
  // More address space than a 64-bit process has.
  auto refused = run_startup_thread("too big", std::size_t{1} << 50, [&] { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, StartupThreadStep::create);
  EXPECT_NE(refused.error().code, 0);
  EXPECT_NE(os_error_text(refused.error().code).find("(os error "), std::string::npos);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vb::platform
