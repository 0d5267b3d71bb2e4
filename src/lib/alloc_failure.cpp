// A failed allocation stops the process at once with the size that could not be had: no
// exception, no unwinding, no clean-up.

#if defined(_WIN32)
#include <io.h>
#include <malloc.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Formats the size into a stack buffer and writes it straight to descriptor 2, without stdio's
// buffering or the heap that just failed; the write result is ignored because abort follows either
// way.
[[noreturn]] void allocation_failed(std::size_t size) {
  char text[80];
  const int length =
      std::snprintf(text, sizeof text, "memory allocation of %zu bytes failed\n", size);
  if (length > 0) {
#if defined(_WIN32)
    const int written = ::_write(2, text, static_cast<unsigned>(length));
#else
    const ssize_t written = ::write(STDERR_FILENO, text, static_cast<std::size_t>(length));
#endif
    (void)written;
  }
  std::abort();
}

void* allocate(std::size_t size) {
  // A zero request gets one byte, so each new returns a distinct non-null pointer even though
  // malloc(0) may return null.
  if (size == 0) size = 1;
  void* block = std::malloc(size);
  if (!block) allocation_failed(size);
  return block;
}

// Null when the memory cannot be had.
void* try_allocate_aligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  if (size == 0) size = 1;
#if defined(_WIN32)
  return ::_aligned_malloc(size, align);
#else
  void* block = nullptr;
  // posix_memalign needs an alignment that is a multiple of sizeof(void*); on a 64-bit system a
  // requested 4 is raised to 8.
  if (::posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, size) != 0) {
    return nullptr;
  }
  return block;
#endif
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  void* block = try_allocate_aligned(size, alignment);
  if (!block) allocation_failed(size);
  return block;
}

// Windows keeps aligned blocks apart: they must go back through their own release.
void release_aligned(void* block) {
#if defined(_WIN32)
  ::_aligned_free(block);
#else
  std::free(block);
#endif
}

}  // namespace

// The throwing forms never throw bad_alloc, because allocate aborts instead.
void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
// Over-aligned types come here; their blocks must go back through the aligned delete forms below.
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
// The nothrow forms keep their contract: the caller asked to see the failure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Unlike the throwing form, a failure here returns null to the caller rather than stopping the
  // process.
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return try_allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return try_allocate_aligned(size, alignment);
}

// Plain and sized forms release with free to match the malloc in allocate; the size is not needed.
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
// Each align_val_t form goes through release_aligned to pair with try_allocate_aligned.
void operator delete(void* block, std::align_val_t) noexcept {
  release_aligned(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  release_aligned(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  release_aligned(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  release_aligned(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(block);
}
