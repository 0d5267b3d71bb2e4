#pragma once
// Answers of many megabytes: the JSON string form of a long text, written in parts at once.

#include <cstddef>
#include <string>
#include <string_view>

namespace vb::commands {

// text::json_string(text), cut into `parts` written side by side; 0 lets the size decide.
// Throws std::bad_alloc when the memory cannot be had.
std::string json_string_answer(std::string_view text, std::size_t parts = 0);

}  // namespace vb::commands
