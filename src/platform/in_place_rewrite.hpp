#pragma once
// Writing a note's new text over the old one in the very file, where the save cannot put a new
// file in its place (hard links, a folder that takes no new file, an owner or attributes that a
// new file cannot have): the old text is never cut before the new one is whole, or it is put back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace vb::platform {

// The system's calls on the open note.
struct InPlaceSteps {
  // Sets room for the file's first `size` bytes aside on the disk without changing what it holds:
  // true once done, false where the file system cannot, or the failure (no space left).
  std::function<Result<bool>(std::uint64_t size)> reserve;
  std::function<Status<>(std::uint64_t offset, std::string_view bytes)> write_at;
  std::function<Status<>(std::uint64_t size)> set_size;
  // Has what was written reach the disk.
  std::function<Status<>()> flush;
};

// Makes the file hold `bytes`, where it held `old_text` (nothing when it could not be read) of
// `old_size` bytes. The room is set aside first: a disk too full for the new text fails before
// anything changed. A failure after that puts the old text back, and is answered; a file whose
// old text could not be kept and whose room cannot be set aside is not touched and fails with
// `unkept`, the reason the old text could not be read.
Status<> rewrite_in_place(const InPlaceSteps& steps, std::optional<std::string_view> old_text,
                          std::uint64_t old_size, std::string_view bytes, std::string_view unkept);

}  // namespace vb::platform
