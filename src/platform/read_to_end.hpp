#pragma once
// The buffer sizing shared by both systems' whole-file reads; only the read step is the system's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/result.hpp"
#include "platform/large_buffer.hpp"

namespace vb::platform {

// Reads `room` bytes at most into `into`; 0 at the end.
using ReadStep = std::function<Result<std::size_t>(char* into, std::size_t room)>;

// Calls `step` until it reports the end. A known size is read into a buffer one byte larger, so
// the end is met without growing; without a size the buffer starts small and grows to one byte
// past `limit`. More than `limit` bytes fail with kReadLimitPassed.
Result<ByteBuffer> read_to_end(std::optional<std::uint64_t> known_size, std::uint64_t limit,
                               const ReadStep& step);

}  // namespace vb::platform
