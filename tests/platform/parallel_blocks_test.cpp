/*
 * Checks the work-splitting helpers: run_blocks spreads indexed blocks over the calling thread and
 * helpers started through a Spawner, and run_parts runs a fixed number of parts. Each index must
 * run exactly once, whether helpers start, never start, or are not asked for. A block or part that
 * throws must not stop the others; its exception comes out only after all of them ran.
 * parallel_parts turns a byte size and a core count into a part count, and parts_for applies it
 * from kParallelFrom on with usable_cores.
 */
#include "platform/parallel_blocks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/usable_cores.hpp"

namespace vb::platform {
namespace {

// Helpers on threads of their own, joined when the test ends.
struct ThreadSpawner {
  // Every task handed to the spawner starts its own std::thread here, so helpers really run
  // concurrently with the caller.
  std::vector<std::thread> threads;
  Spawner spawner() {
    return [this](std::function<void()> task) { threads.emplace_back(std::move(task)); };
  }
  // Joining is required: destroying a joinable std::thread calls std::terminate. It also waits for
  // late helpers before the test's counters go away.
  ~ThreadSpawner() {
    for (auto& t : threads) t.join();
  }
};

TEST(ParallelBlocks, EveryBlockRunsOnceWhoeverTakesIt) {
  struct Case {
    std::size_t count;
    unsigned helpers;
    bool helpers_run;  // false: the spawner keeps its tasks and never runs them
  };
  // The cases cover zero blocks, one block, many blocks with seven helpers that run, the same with
  // helpers that never run, no helpers at all, and a single helper.
  const Case cases[] = {{0, 4, true},     {1, 4, true}, {1000, 7, true},
                        {1000, 7, false}, {3, 0, true}, {50, 1, true}};
  for (const auto& c : cases) {
    // The counters are atomic because blocks may run on several threads at once. A count of
    // exactly 1 shows that no index was skipped or taken twice.
    std::vector<std::atomic<int>> runs(c.count);
    std::vector<std::function<void()>> kept;
    // This is declared after runs and kept, so it is destroyed first: its helpers are joined while
    // the counters they touch still exist.
    ThreadSpawner threads;
    const Spawner spawn =
        c.helpers_run ? threads.spawner()
                      : Spawner([&](std::function<void()> t) { kept.push_back(std::move(t)); });
    // With helpers_run false, run_blocks must still return with all blocks done, so the calling
    // thread has to take every block no helper took.
    run_blocks(
        c.count, [&](std::size_t i) { runs[i].fetch_add(1); }, spawn, c.helpers);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << c.count << " " << i;
    // A helper that starts after the work is done finds nothing and touches nothing.
    for (auto& task : kept) task();
  }
}

TEST(ParallelBlocks, AFailingBlockIsRethrownAfterTheOthersRan) {
  ThreadSpawner threads;
  std::atomic<int> ran{0};
  EXPECT_THROW(run_blocks(
                   64,
                   [&](std::size_t i) {
                     ++ran;
                     if (i == 5) throw std::runtime_error("block 5");
                   },
                   threads.spawner(), 3),
               std::runtime_error);
  // All 64 blocks ran although block 5 threw, so the failure was held until the rest finished.
  EXPECT_EQ(ran.load(), 64);
}

TEST(ParallelParts, EachPartRunsOnceAndAFailureComesBackAfterAllEnded) {
  // Zero parts must run nothing and return, and one part must run once.
  for (std::size_t parts : {std::size_t{0}, std::size_t{1}, std::size_t{8}}) {
    std::vector<std::atomic<int>> runs(parts);
    run_parts(parts, [&](std::size_t k) { runs[k].fetch_add(1); });
    for (std::size_t k = 0; k < parts; ++k) EXPECT_EQ(runs[k].load(), 1) << parts << " " << k;
  }
  std::atomic<int> ran{0};
  EXPECT_THROW(run_parts(6,
                         [&](std::size_t k) {
                           ++ran;
                           if (k == 3) throw std::runtime_error("part 3");
                         }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 6);
}

TEST(PartsFor, OneBelowTheThresholdAndOnePerCoreFromIt) {
  struct Case {
    std::size_t bytes;
    std::size_t cores;
    std::size_t parts;
  };
  // The expected counts never exceed the core count given, and 1 GiB on 64 cores still gives 8, so
  // the part count has a bound besides the cores.
  const Case cases[] = {
      {kParallelFrom, 8, 8},          {kParallelFrom, 2, 2},        {kParallelFrom, 1, 1},
      {std::size_t{12} << 20, 8, 3},  {std::size_t{1} << 20, 8, 2}, {std::size_t{1} << 30, 64, 8},
      {std::size_t{100} << 20, 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parallel_parts(c.bytes, c.cores), c.parts) << c.bytes << " on " << c.cores;
  }
  EXPECT_EQ(parts_for(0), 1u);
  EXPECT_EQ(parts_for(kParallelFrom - 1), 1u);
  // From the threshold on, parts_for equals parallel_parts on this machine's usable cores, so the
  // case holds whatever the core count.
  EXPECT_EQ(parts_for(kParallelFrom), parallel_parts(kParallelFrom, usable_cores()));
}

}  // namespace
}  // namespace vb::platform
