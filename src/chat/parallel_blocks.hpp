#pragma once
// Spreads independent blocks of work over idle workers while the caller works too, so that a
// fast answer stream is not held back by one thread and a busy pool cannot make it wait.

#include <cstddef>
#include <functional>

namespace vb::chat {

using Spawner = std::function<void(std::function<void()>)>;

// Runs `block(0)` to `block(count - 1)`, each once, on the calling thread and on up to `helpers`
// tasks given to `spawn`; returns when all have run. A helper that starts late finds nothing
// left and ends at once. The first exception a block throws is rethrown here, after the others.
void run_blocks(std::size_t count, const std::function<void(std::size_t)>& block,
                const Spawner& spawn, unsigned helpers);

}  // namespace vb::chat
