#pragma once
// Reading a successful chat answer: newline-delimited JSON, one answer piece per line at
// "/message/content".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8_text.hpp"

namespace vb::chat {

// Cuts the body into lines. Each chunk is decoded by itself as lossy UTF-8 (a character split
// between chunks becomes replacement characters); the text after the last "\n" waits for the next
// chunk and is dropped when the body ends.
class LineSplitter {
 public:
  // Hands `on_line` each complete line that `chunk` finishes, in order, without its "\n". A line
  // is only valid during that call: most lie in `chunk` itself, which is looked at in place when
  // it is valid UTF-8, as answers are.
  template <class OnLine>
  void push(std::string_view chunk, OnLine&& on_line) {
    std::string_view text = chunk;
    if (!platform::is_valid_utf8(chunk)) {
      decoded_.clear();
      platform::append_utf8_lossy(decoded_, chunk);
      text = decoded_;
    }
    std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
      rest_.append(text);
      return;
    }
    if (rest_.empty()) {
      on_line(text.substr(0, feed));
    } else {
      rest_.append(text.substr(0, feed));
      on_line(std::string_view(rest_));
    }
    std::size_t start = feed + 1;
    while ((feed = text.find('\n', start)) != std::string_view::npos) {
      on_line(text.substr(start, feed - start));
      start = feed + 1;
    }
    rest_.assign(text.substr(start));
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string rest_;     // the unfinished line, decoded
  std::string decoded_;  // a chunk that needed repair
};

// The piece a line carries: nullopt for a line to skip (blank after trimming, or no JSON text);
// the empty text for JSON without a string at "/message/content".
std::optional<std::string> answer_line_piece(std::string_view line);

// {"full":FULL,"token":TOKEN} as compact JSON.
std::string chunk_event_text(std::string_view full, std::string_view token);
// The same from the whole text in JSON string form without its quotes, kept by a stream that
// grows it piece by piece rather than writing every event's text anew.
std::string chunk_event_text_from_json(std::string_view full_json, std::string_view token);

}  // namespace vb::chat
