#include "platform/large_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vb::platform {

namespace {

constexpr std::align_val_t kPage{4096};

void advise_large_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__)
  // A few hundred faults instead of tens of thousands for a note of a hundred megabytes.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 4 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

void reserve_large(std::string& buffer, std::size_t capacity) {
  buffer.reserve(capacity);
  advise_large_pages(buffer.data(), buffer.capacity());
}

void ByteBuffer::Release::operator()(char* p) const {
  ::operator delete(p, kPage);
}

ByteBuffer ByteBuffer::with_capacity(std::size_t capacity) {
  ByteBuffer buffer;
  // One byte at least, so that an empty file still has a buffer to point at.
  char* bytes =
      static_cast<char*>(::operator new(capacity > 0 ? capacity : 1, kPage, std::nothrow));
  if (!bytes) return buffer;
  advise_large_pages(bytes, capacity);
  buffer.bytes_.reset(bytes);
  buffer.capacity_ = capacity;
  return buffer;
}

}  // namespace vb::platform
