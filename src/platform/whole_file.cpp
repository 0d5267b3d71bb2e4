/*
 * Reads a whole file, up to `limit` bytes, into a string; open and read failures pass through, and
 * a failed copy of the bytes becomes the out-of-memory message.
 */
#include <new>
#include <stdexcept>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"

namespace vb::platform {

Result<std::string> read_whole_file(std::string_view path, std::uint64_t limit) {
  auto file = FileReader::open(path);
  if (!file) return fail(std::move(file).error());
  auto bytes = file->read_all(limit);
  if (!bytes) return fail(std::move(bytes).error());
  try {
    return std::string(bytes->view());
  } catch (const std::bad_alloc&) {
    return fail(std::string(kOutOfMemory));
  } catch (const std::length_error&) {
    return fail(std::string(kOutOfMemory));
  }
}

}  // namespace vb::platform
