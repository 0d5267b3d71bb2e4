#pragma once
// Spreading independent blocks of work over several threads while the caller works too: on the
// workers of a pool (a fast answer stream must not be held back by one thread, and a busy pool
// must not make it wait), or on threads of their own for one large job (a note of many
// megabytes).

#include <cstddef>
#include <functional>

namespace vb::platform {

using Spawner = std::function<void(std::function<void()>)>;

// Runs `block(0)` to `block(count - 1)`, each once, on the calling thread and on up to `helpers`
// tasks given to `spawn`; returns when all have run. A helper that starts late finds nothing
// left and ends at once. The first exception a block throws is rethrown here, after the others.
void run_blocks(std::size_t count, const std::function<void(std::size_t)>& block,
                const Spawner& spawn, unsigned helpers);

// run_blocks with a thread of its own for each part but the caller's, joined before it returns.
// Where no thread can be started, the caller runs the remaining parts.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

// Below this many bytes a job runs on the calling thread: the threads' start and the second
// pass cost more than they gain, measured on two cores as well as on eight.
inline constexpr std::size_t kParallelFrom = std::size_t{32} << 20;

// The parts the parallel form takes for `bytes` on `cores`, whatever the size: one per few
// megabytes and at least two, yet never more than one per core nor more than eight.
std::size_t parallel_parts(std::size_t bytes, std::size_t cores);

// How many parts a job over `bytes` bytes is worth cutting into on the cores this process may
// use: one below kParallelFrom, parallel_parts from there.
std::size_t parts_for(std::size_t bytes);

// The start of part `k` of `parts` over `size` bytes (part `parts` starts at `size`).
inline std::size_t part_start(std::size_t size, std::size_t parts, std::size_t k) {
  return k == parts ? size : size / parts * k;
}

}  // namespace vb::platform
