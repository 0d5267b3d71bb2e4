#pragma once
// A single-pass reader for one answer line: checks that the line is exactly one JSON text and takes
// the string at "/message/content" and the top-level "error" string on the way, without building a
// document.

#include <optional>
#include <string>
#include <string_view>

namespace vb::chat {

struct AnswerLineJson {
  bool valid = false;                  // one whole JSON value, white space after it allowed
  std::optional<std::string> content;  // the string at "/message/content", escapes resolved
  std::optional<std::string> error;    // the string at "/error": the server reports a failure
};

AnswerLineJson scan_answer_line(std::string_view text);

}  // namespace vb::chat
