#pragma once
// A single-pass reader for one answer line: checks that the line is exactly one JSON text and takes
// the string at "/message/content" and the top-level "error" string on the way, without building a
// document.

#include <string>
#include <string_view>

namespace vb::chat {

// Plain members rather than optional ones: nothing here is cleared byte by byte for each line.
struct AnswerLineJson {
  bool valid = false;        // one whole JSON value, white space after it allowed
  bool has_content = false;  // `content` is the string at "/message/content", escapes resolved
  bool has_error = false;    // `error` is the string at "/error": the server reports a failure
  std::string content;
  std::string error;
};

AnswerLineJson scan_answer_line(std::string_view text);

}  // namespace vb::chat
