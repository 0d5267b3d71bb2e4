// Answer bytes cut at arbitrary points: the lines are those of the whole body read at once, they
// never hold a line feed, everything handed on is UTF-8, and every token's JSON string form (as
// the page receives it) reads back as the token. Chunks whose inner lines are read ahead say the
// same as the whole body.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/answer_stream.hpp"
#include "text/json_string.hpp"
#include "text/utf8_lossy.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_utf8(const std::string& text) {
  return vb::text::utf8_lossy(text) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the cut lengths; the rest is the body.
  const unsigned seed = data[0];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> whole;
  {
    vb::chat::LineSplitter once;
    const auto take = [&](std::string_view line) { whole.emplace_back(line); };
    once.push(body, take);
    once.finish(take);
  }
  vb::chat::LineSplitter splitter;
  std::vector<std::string> lines;
  std::size_t step = 0;
  const auto take = [&](std::string_view line_view) {
    const std::string line(line_view);
    lines.push_back(line);
    check(line.find('\n') == std::string::npos);
    check(is_utf8(line));
    const auto read = vb::chat::read_answer_line(line);
    if (read.kind == vb::chat::AnswerLine::Kind::skip) return;
    check(is_utf8(read.text));
    if (read.kind == vb::chat::AnswerLine::Kind::error) return;
    const auto token = nlohmann::json::parse(vb::text::json_string(read.text), nullptr, false);
    check(!token.is_discarded() && token == read.text);
  };
  while (!body.empty()) {
    const std::size_t cut = std::min<std::size_t>(body.size(), 1 + (seed * 31 + step * 17) % 23);
    ++step;
    splitter.push(body.substr(0, cut), take);
    check(splitter.rest().find('\n') == std::string::npos);
    body.remove_prefix(cut);
  }
  splitter.finish(take);
  check(lines == whole);

  using Said = std::pair<vb::chat::AnswerLine::Kind, std::string>;
  std::vector<Said> whole_said;
  for (const std::string& line : whole) {
    auto read = vb::chat::read_answer_line(line);
    whole_said.emplace_back(read.kind, std::move(read.text));
  }
  std::vector<Said> said;
  const auto take_read = [&](vb::chat::AnswerLine&& read) {
    said.emplace_back(read.kind, std::move(read.text));
  };
  const auto take_line = [&](std::string_view line) {
    take_read(vb::chat::read_answer_line(line));
  };
  vb::chat::LineSplitter ahead;
  body = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
  for (step = 0; !body.empty(); ++step) {
    const std::size_t cut = std::min<std::size_t>(body.size(), 1 + (seed * 13 + step * 29) % 61);
    const std::string_view chunk = body.substr(0, cut);
    auto read = (seed >> (step % 8) & 1) ? vb::chat::read_chunk_lines(chunk) : std::nullopt;
    if (read) {
      ahead.push(chunk, *read, take_line, take_read);
    } else {
      ahead.push(chunk, take_line);
    }
    body.remove_prefix(cut);
  }
  ahead.finish(take_line);
  check(said == whole_said);
  return 0;
}
