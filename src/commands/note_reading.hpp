#pragma once
// The answer of read_text_file: a whole note read, checked as UTF-8 and written as a JSON string.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::commands {

// The file's text as a JSON string, or the error text: the reading's error, kNotUtf8 or
// kOutOfMemory.
Result<std::string> read_note_as_json(std::string_view path);

}  // namespace vb::commands
