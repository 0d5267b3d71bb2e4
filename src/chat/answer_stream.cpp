#include "chat/answer_stream.hpp"

#include <optional>

#include "chat/answer_line_json.hpp"
#include "chat/unicode_text.hpp"
#include "shell/json_text.hpp"

namespace vb::chat {

std::vector<std::string_view> LineSplitter::push(std::string_view chunk) {
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  const std::size_t scanned = buffer_.size();
  append_utf8_lossy(buffer_, chunk);
  std::vector<std::string_view> lines;
  const std::string_view text(buffer_);
  std::size_t start = 0;
  std::size_t feed = text.find('\n', scanned);
  while (feed != std::string_view::npos) {
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
    feed = text.find('\n', start);
  }
  consumed_ = start;
  return lines;
}

std::optional<std::string> answer_line_piece(std::string_view line) {
  const std::string_view trimmed = trim_unicode_white_space(line);
  if (trimmed.empty()) return std::nullopt;
  AnswerLineJson scanned = scan_answer_line(trimmed);
  if (!scanned.valid) return std::nullopt;
  return scanned.content ? std::move(*scanned.content) : std::string();
}

std::string chunk_event_text(std::string_view full, std::string_view token) {
  std::string out;
  out.reserve(full.size() + token.size() + 24);
  out += "{\"full\":";
  vb::shell::append_json_string(out, full);
  out += ",\"token\":";
  vb::shell::append_json_string(out, token);
  out.push_back('}');
  return out;
}

std::string chunk_event_text_from_json(std::string_view full_json, std::string_view token) {
  std::string out;
  out.reserve(full_json.size() + token.size() + 24);
  out += "{\"full\":\"";
  out += full_json;
  out += "\",\"token\":";
  vb::shell::append_json_string(out, token);
  out.push_back('}');
  return out;
}

bool AnswerText::handle_line(std::string_view line, std::string& piece) {
  auto found = answer_line_piece(line);
  if (!found) return false;
  piece = std::move(*found);
  full_text += piece;
  return true;
}

}  // namespace vb::chat
