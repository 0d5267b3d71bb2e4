/*
 * Checks that usable_cores stays between 1 and the machine's hardware concurrency. Outside
 * Windows, it also checks that usable_cores counts only the CPUs in the process's affinity mask,
 * and that parts_for follows that narrowed count.
 */
#include "platform/usable_cores.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/parallel_blocks.hpp"

#if !defined(_WIN32)
#include <sched.h>
#endif

namespace vb::platform {
namespace {

TEST(UsableCores, AtLeastOneAndNoMoreThanTheMachineHas) {
  const std::size_t cores = usable_cores();
  EXPECT_GE(cores, 1u);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(cores, std::thread::hardware_concurrency());
  }
}

#if !defined(_WIN32)
// A process narrowed to fewer cores (as by taskset) counts only those.
TEST(UsableCores, FollowTheAffinityNotTheMachine) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  // Finds the lowest CPU in the current mask to pin the process to.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t cores = usable_cores();
  const std::size_t parts = parts_for(std::size_t{100} << 20);
  // The mask is restored before any check, so later tests run with the full set whatever the
  // outcome.
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(cores, 1u);
  EXPECT_EQ(parts, 1u);
  // Called again after the restore, it must count the restored mask, so the narrowed answer was
  // not kept.
  EXPECT_EQ(usable_cores(), static_cast<std::size_t>(CPU_COUNT(&before)));
}
#endif

}  // namespace
}  // namespace vb::platform
