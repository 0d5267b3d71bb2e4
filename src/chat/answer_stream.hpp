#pragma once
// Reading a successful chat answer: newline-delimited JSON, one answer piece per line at
// "/message/content".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb::chat {

// Cuts the body into lines. Each chunk is decoded by itself as lossy UTF-8 (a character split
// between chunks becomes replacement characters); the text after the last "\n" waits for the next
// chunk and is dropped when the body ends.
class LineSplitter {
 public:
  // The complete lines that `chunk` finishes, in order, without their "\n". They stay valid
  // until the next push.
  std::vector<std::string_view> push(std::string_view chunk);
  std::string_view rest() const { return std::string_view(buffer_).substr(consumed_); }

 private:
  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes of `buffer_` already handed out as lines
};

// The piece a line carries: nullopt for a line to skip (blank after trimming, or no JSON text);
// the empty text for JSON without a string at "/message/content".
std::optional<std::string> answer_line_piece(std::string_view line);

// {"full":FULL,"token":TOKEN} as compact JSON.
std::string chunk_event_text(std::string_view full, std::string_view token);
// The same from the whole text in JSON string form without its quotes, kept by a stream that
// grows it piece by piece rather than writing every event's text anew.
std::string chunk_event_text_from_json(std::string_view full_json, std::string_view token);

// The run's reading of one answer: the whole text so far and what each handled line adds.
struct AnswerText {
  std::string full_text;
  // Handles one complete line; true when it counts (then `piece` holds its piece).
  bool handle_line(std::string_view line, std::string& piece);
};

}  // namespace vb::chat
