#include "commands/note_reading.hpp"

#include <cstdint>
#include <new>
#include <stdexcept>

#include "commands/json_string_answer.hpp"
#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "text/utf8_check.hpp"

namespace vb::commands {

Result<std::string> read_note_as_json(std::string_view path) {
  auto file = platform::FileReader::open(path);
  if (!file) return fail(std::move(file).error());
  try {
    // The answer may take several times the note's size.
    if (file->size().value_or(0) >= SIZE_MAX / 4) return fail(std::string(platform::kOutOfMemory));
    // A note on disk has no size limit of its own; a pipe or a device may never end.
    auto bytes = file->read_all(file->size() ? platform::kNoReadLimit : platform::kStreamReadLimit);
    if (!bytes) return fail(std::move(bytes).error());
    if (!text::is_valid_utf8(bytes->view())) return fail(std::string(platform::kNotUtf8));
    return json_string_answer(bytes->view());
  } catch (const std::bad_alloc&) {
    return fail(std::string(platform::kOutOfMemory));
  } catch (const std::length_error&) {
    return fail(std::string(platform::kOutOfMemory));
  }
}

}  // namespace vb::commands
