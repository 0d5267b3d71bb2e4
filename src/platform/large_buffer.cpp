#include "platform/large_buffer.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vb::platform {

void reserve_large(std::string& buffer, std::size_t capacity) {
  buffer.reserve(capacity);
#if defined(__linux__)
  // A few hundred faults instead of tens of thousands for a note of a hundred megabytes.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (buffer.capacity() < 4 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace vb::platform
