#pragma once
// Buffers for whole notes: fresh memory is paid page by page on first touch, so a buffer of many
// megabytes asks the system for large pages where it has them.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vb::platform {

// `buffer.reserve(capacity)`, then large pages for that memory when the system offers them.
// Throws what reserve throws.
void reserve_large(std::string& buffer, std::size_t capacity);

// Bytes of a buffer's own, taken without zero-filling them first (a string would write every
// byte once before the file's bytes are read into it). They start on a page: the system copies a
// file's bytes several times slower into memory that does not (seen at offset 16, where a plain
// allocation of this size starts).
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // `capacity` bytes, their content unset; an empty buffer when the memory cannot be had.
  static ByteBuffer with_capacity(std::size_t capacity);

  char* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // `size` <= capacity(): the first bytes are the content.
  void set_size(std::size_t size) { size_ = size; }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  struct Release {
    void operator()(char* p) const;
  };
  std::unique_ptr<char[], Release> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vb::platform
