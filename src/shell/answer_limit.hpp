#pragma once
// The most an answer may hand the page. Measured with WebKitGTK 2.50: an answer of 1,020 MiB
// reaches the page (ASCII or not), one of a gigabyte is dropped by the engine without a word,
// and one past 2 GiB ends the whole program inside the engine's string making. Half the largest
// that passes leaves the margin. An answer beyond it is refused before it reaches the engine,
// and commands that can build a large answer check it before they build it.

#include <cstddef>
#include <string>

namespace vb::shell {

// Bytes of one answer's text as the engine is handed it ("<ok><kind><body>", a binary body as
// base64).
inline constexpr std::size_t kAnswerLimit = std::size_t{512} << 20;

// The failure text of an answer beyond kAnswerLimit.
inline std::string answer_limit_text() {
  return "the answer is larger than the " + std::to_string(kAnswerLimit) +
         " bytes a page can receive";
}

}  // namespace vb::shell
