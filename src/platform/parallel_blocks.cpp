/*
 * Block indices are handed out through a shared atomic counter, so the caller and any spawned
 * helpers each claim different blocks until the count is passed. Each taker keeps its count of
 * finished blocks and its first exception to itself, then adds them to the shared record under the
 * mutex once. The taker whose addition completes the count wakes the caller. The record lives in a
 * shared_ptr because a helper may start only after run_blocks has returned.
 */
#include "platform/parallel_blocks.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/usable_cores.hpp"

namespace vb::platform {

namespace {

struct SharedBlocks {
  SharedBlocks(std::size_t n, const std::function<void(std::size_t)>& b) : count(n), block(&b) {}
  const std::size_t count;
  // Only touched for a block that was claimed, which the caller waits for.
  const std::function<void(std::size_t)>* const block;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t done = 0;
  std::exception_ptr failure;
};

void take_blocks(SharedBlocks& shared) {
  std::size_t finished = 0;
  std::exception_ptr failure;
  // fetch_add gives each index to exactly one taker; a taker that draws an index at or past count
  // stops.
  for (std::size_t i; (i = shared.next.fetch_add(1)) < shared.count;) {
    try {
      (*shared.block)(i);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    ++finished;
  }
  // A taker that claimed nothing leaves at once, without the lock, so a late helper changes no
  // shared count.
  if (finished == 0) return;
  std::lock_guard lock(shared.mutex);
  if (failure && !shared.failure) shared.failure = failure;
  shared.done += finished;
  if (shared.done == shared.count) shared.all_done.notify_all();
}

}  // namespace

void run_blocks(std::size_t count, const std::function<void(std::size_t)>& block,
                const Spawner& spawn, unsigned helpers) {
  if (count == 0) return;
  auto shared = std::make_shared<SharedBlocks>(count, block);
  if (spawn) {
    // At most count - 1 helpers, since the caller takes a block itself: count 3 with 8 helpers
    // spawns 2.
    for (unsigned h = 0; h < helpers && h + 1 < count; ++h) {
      try {
        spawn([shared] { take_blocks(*shared); });
      } catch (...) {
        break;  // fewer helpers; the caller takes what is left
      }
    }
  }
  take_blocks(*shared);
  std::unique_lock lock(shared->mutex);
  // Waits for the blocks helpers claimed and still run, even after the caller's own loop ran dry.
  shared->all_done.wait(lock, [&] { return shared->done == shared->count; });
  if (shared->failure) std::rethrow_exception(shared->failure);
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  if (parts == 0) return;
  // Declared before run_blocks runs, so every started thread is joined even when run_blocks
  // rethrows.
  struct Threads {
    std::vector<std::thread> started;
    ~Threads() {
      for (std::thread& thread : started) thread.join();
    }
  } threads;
  threads.started.reserve(parts - 1);
  run_blocks(
      parts, work,
      [&](std::function<void()> task) { threads.started.emplace_back(std::move(task)); },
      static_cast<unsigned>(parts - 1));
}

std::size_t parallel_parts(std::size_t bytes, std::size_t cores) {
  constexpr std::size_t kBytesPerPart = std::size_t{4} << 20;
  const std::size_t most = std::min<std::size_t>(cores, 8);
  // For example, 40 MiB on 16 cores gives 10, capped to 8; 6 MiB on 4 cores gives 1, raised to 2;
  // zero cores still gives 1.
  return std::max<std::size_t>(1, std::min(std::max<std::size_t>(bytes / kBytesPerPart, 2), most));
}

std::size_t parts_for(std::size_t bytes) {
  return bytes < kParallelFrom ? 1 : parallel_parts(bytes, usable_cores());
}

}  // namespace vb::platform
