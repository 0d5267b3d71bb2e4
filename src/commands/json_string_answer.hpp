#pragma once
// Answers of many megabytes: the JSON string form of a long text, its size counted first so that
// the answer is written once into memory of its exact size.

#include <string>
#include <string_view>

namespace vb::commands {

// text::json_string(text). Throws std::bad_alloc when the memory cannot be had.
std::string json_string_answer(std::string_view text);

}  // namespace vb::commands
