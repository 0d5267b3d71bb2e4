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
// the end is met without growing; a file without a size, or one that says it is empty (those of
// /proc may hold far more), starts small and grows past `limit`, its parts staying whole multiples
// of the first, as files that read only in whole records (/proc/self/pagemap) want. More than
// `limit` bytes fail with kReadLimitPassed.
Result<ByteBuffer> read_to_end(std::optional<std::uint64_t> known_size, std::uint64_t limit,
                               const ReadStep& step);

}  // namespace vb::platform
