#include "chat/answer_stream.hpp"

#include <optional>

#include "chat/answer_line_json.hpp"
#include "chat/unicode_text.hpp"
#include "shell/json_text.hpp"

namespace vb::chat {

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

}  // namespace vb::chat
