#pragma once
// The answer of read_text_file: a whole note read, checked as UTF-8 and written as a JSON string.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::commands {

// The file's text as a JSON string, or the error text: the reading's error, kNotUtf8 or
// kOutOfMemory. A large file is read in `parts` at once (0 lets the size decide): once to learn
// the size of its answer, then again to check it and write its part of the answer in place.
Result<std::string> read_note_as_json(std::string_view path, std::size_t parts = 0);

}  // namespace vb::commands
