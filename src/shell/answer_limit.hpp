#pragma once
// The most an answer may hand the page. The web engine ends the whole program on a string it
// cannot make, so an answer beyond this is refused before it reaches the engine, and commands
// that can build a large answer check it before they build it.

#include <cstddef>
#include <string>

namespace vb::shell {

// Bytes of one answer's text, as the page's bridge receives it.
inline constexpr std::size_t kAnswerLimit = std::size_t{512} << 20;

// The failure text of an answer beyond kAnswerLimit.
inline std::string answer_limit_text() {
  return "the answer is larger than the " + std::to_string(kAnswerLimit) +
         " bytes a page can receive";
}

}  // namespace vb::shell
