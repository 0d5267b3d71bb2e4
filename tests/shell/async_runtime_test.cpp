#include "shell/async_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace vb::shell {
namespace {

TEST(AsyncRuntime, RunsTasksConcurrentlyAndSurvivesThrowingTasks) {
  AsyncRuntime runtime(4);
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::atomic<int> done{0};
  runtime.spawn([] { throw std::runtime_error("task fault"); });
  // Three tasks block on one gate; a fourth must still run, so they are truly concurrent.
  for (int i = 0; i < 3; ++i)
    runtime.spawn([&, opened] {
      opened.wait();
      ++done;
    });
  std::promise<void> fourth;
  runtime.spawn([&] { fourth.set_value(); });
  EXPECT_EQ(fourth.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  gate.set_value();
  while (done.load() < 3) std::this_thread::yield();
}

}  // namespace
}  // namespace vb::shell
