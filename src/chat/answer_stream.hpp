#pragma once
// Reading a successful chat answer: newline-delimited JSON, one answer piece per line at
// "/message/content".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8_check.hpp"
#include "text/utf8_lossy.hpp"

namespace vb::chat {

// The longest answer line read. A real line is one piece with a few fields, far shorter; a server
// whose line goes on past this is broken or hostile, and the chat ends rather than hold it.
inline constexpr std::size_t kAnswerLineLimit = std::size_t{8} << 20;

// "answer line longer than 8388608 bytes": the cause of the reading failure.
std::string answer_line_limit_text();

// How many bytes at the end of `bytes` (0 to 3) begin a character that is well-formed so far but
// unfinished.
std::size_t incomplete_utf8_tail(std::string_view bytes);

// What one answer line says.
struct AnswerLine {
  enum class Kind {
    skip,   // blank after trimming, or no JSON text
    piece,  // the text at "/message/content"; empty when there is no string there
    error,  // the server's own failure, the string at "/error"
  };
  Kind kind = Kind::skip;
  std::string text;
};

AnswerLine read_answer_line(std::string_view line);

// The lines that lie wholly inside one body chunk, read ahead of their turn on the thread that
// received it: those after its first line feed, up to and with its last. When those bytes are
// UTF-8 they are exactly the lines the splitter cuts there, whatever came before: a line feed ends
// any character and any line.
struct ChunkLines {
  std::size_t begin = 0;  // just after the chunk's first line feed
  std::size_t end = 0;    // just after its last
  std::vector<AnswerLine> lines;
};

// Nothing when the chunk holds fewer than two line feeds, a line there is longer than
// kAnswerLineLimit, or those bytes are not UTF-8.
std::optional<ChunkLines> read_chunk_lines(std::string_view chunk);

// Cuts the body into lines. Chunks follow the connection's reads, not the text: a character
// split between two chunks is put together again (its first bytes wait, at most three), and
// malformed bytes become U+FFFD as if the body had come whole.
class LineSplitter {
 public:
  // Hands `on_line` each complete line that `chunk` finishes, in order, without its "\n". A line
  // is only valid during that call: most lie in `chunk` itself, which is looked at in place when
  // it is valid UTF-8, as answers are.
  template <class OnLine>
  void push(std::string_view chunk, OnLine&& on_line) {
    if (!carry_.empty()) {
      chunk.remove_prefix(complete_carry(chunk));
      if (!carry_.empty()) return;  // the chunk ended inside the character
    }
    const std::size_t tail = incomplete_utf8_tail(chunk);
    std::string_view text = chunk.substr(0, chunk.size() - tail);
    carry_.assign(chunk.substr(chunk.size() - tail));
    if (!text::is_valid_utf8(text)) {
      decoded_.clear();
      text::append_utf8_lossy(decoded_, text);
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

  // The same as push(chunk, on_line) for a chunk whose inner lines were read already: `on_read`
  // takes each of those as it was read, in its place among the others.
  template <class OnLine, class OnRead>
  void push(std::string_view chunk, ChunkLines& read, OnLine&& on_line, OnRead&& on_read) {
    push(chunk.substr(0, read.begin), on_line);
    for (AnswerLine& line : read.lines) on_read(std::move(line));
    push(chunk.substr(read.end), on_line);
  }

  // The body has ended: its last line may lack the "\n"; an unfinished character is one U+FFFD.
  template <class OnLine>
  void finish(OnLine&& on_line) {
    if (!carry_.empty()) {
      text::append_utf8_lossy(rest_, carry_);
      carry_.clear();
    }
    if (!rest_.empty()) on_line(std::string_view(rest_));
    rest_.clear();
  }

  std::string_view rest() const { return rest_; }

 private:
  // Adds the bytes of `chunk` that go on with the carried character; how many it took.
  std::size_t complete_carry(std::string_view chunk);

  std::string rest_;     // the unfinished line, decoded
  std::string decoded_;  // a chunk that needed repair
  std::string carry_;    // the first bytes of a character the next chunk finishes
};

}  // namespace vb::chat
