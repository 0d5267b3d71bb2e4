#include "platform/large_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/parallel_blocks.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vb::platform {

namespace {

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

void make_resident([[maybe_unused]] std::string& buffer, [[maybe_unused]] std::size_t bytes,
                   [[maybe_unused]] std::size_t parts) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  const auto data = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t begin = (data + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (data + std::min(bytes, buffer.capacity())) & ~(kPage - 1);
  if (end <= begin) return;
  const std::size_t pages = (end - begin) / kPage;
  run_parts(parts, [&](std::size_t k) {
    const std::uintptr_t from = begin + part_start(pages, parts, k) * kPage;
    const std::uintptr_t to = begin + part_start(pages, parts, k + 1) * kPage;
    // A refusal only leaves the faults to the first writes.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#endif
}

void ByteBuffer::Release::operator()(char* p) const {
  std::free(p);
}

ByteBuffer ByteBuffer::with_capacity(std::size_t capacity) {
  ByteBuffer buffer;
  // One byte at least, so that an empty file still has a buffer to point at.
  char* bytes = static_cast<char*>(std::malloc(capacity > 0 ? capacity : 1));
  if (!bytes) return buffer;
  advise_large_pages(bytes, capacity);
  buffer.bytes_.reset(bytes);
  buffer.capacity_ = capacity;
  return buffer;
}

}  // namespace vb::platform
