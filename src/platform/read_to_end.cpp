/*
 * Reads a source to its end through the caller's step, growing one buffer as it fills and copying
 * into a larger one each time. A known size sets the first capacity; otherwise it starts at 64 KiB
 * and doubles, capped at a multiple of 64 KiB just past the limit, so passing the limit is seen
 * and fails.
 */
#include "platform/read_to_end.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/os_error.hpp"

namespace vb::platform {

Result<ByteBuffer> read_to_end(std::optional<std::uint64_t> known_size, std::uint64_t limit,
                               const ReadStep& step) {
  constexpr std::uint64_t kFirstPart = 64 * 1024;
  const std::uint64_t known = known_size.value_or(0);
  if (known > limit) return fail(std::string(kReadLimitPassed));
  // Keeping sizes under SIZE_MAX / 2 lets a doubling and every cast to size_t stay in range.
  if (known >= SIZE_MAX / 2) return fail(std::string(kOutOfMemory));
  const std::uint64_t most = std::min<std::uint64_t>(limit, SIZE_MAX / 2);
  // The smallest multiple of 64 KiB above `most`: for most = 100000 it is (1 + 1) * 65536 =
  // 131072.
  const std::uint64_t past_most = (most / kFirstPart + 1) * kFirstPart;
  // A known size of 10 starts at 11; with no size and a limit of 100 it starts at 101, one byte
  // past the limit.
  const std::uint64_t first = known > 0 ? known + 1 : std::min<std::uint64_t>(most + 1, kFirstPart);
  ByteBuffer buffer = ByteBuffer::with_capacity(static_cast<std::size_t>(first));
  // A zero capacity is taken as a failed allocation.
  if (buffer.capacity() == 0) return fail(std::string(kOutOfMemory));
  std::size_t filled = 0;
  for (;;) {
    if (filled == buffer.capacity()) {
      if (filled > most) return fail(std::string(kReadLimitPassed));
      const std::uint64_t grown = std::min<std::uint64_t>(std::uint64_t{filled} * 2, past_most);
      ByteBuffer larger = ByteBuffer::with_capacity(static_cast<std::size_t>(grown));
      if (larger.capacity() == 0) return fail(std::string(kOutOfMemory));
      std::memcpy(larger.data(), buffer.data(), filled);
      buffer = std::move(larger);
    }
    auto got = step(buffer.data() + filled, buffer.capacity() - filled);
    if (!got) return fail(std::move(got).error());
    if (*got == 0) break;
    filled += *got;
  }
  // The last read can pass `most` without filling the buffer, so the limit is checked once more.
  if (filled > most) return fail(std::string(kReadLimitPassed));
  buffer.set_size(filled);
  return buffer;
}

}  // namespace vb::platform
