/*
 * Builds the chat request's JSON body and endpoint, and the message for a failed connection. Keys
 * are written in byte order (content before role, messages before model), and stream is always
 * true.
 */
#include "chat/chat_request.hpp"

#include "text/json_string.hpp"

namespace vb::chat {

std::string chat_request_body_text(const ChatRequestBody& body) {
  // This size is only a reserve estimate: 48 bytes cover the fixed text, and 24 per message cover
  // its keys and punctuation. Escaped characters can exceed it, and the string then simply grows.
  std::size_t size = 48 + body.model.size();
  for (const auto& m : body.messages) size += 24 + m.role.size() + m.content.size();
  std::string out;
  out.reserve(size);
  out += "{\"messages\":[";
  for (std::size_t i = 0; i < body.messages.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += "{\"content\":";
    text::append_json_string(out, body.messages[i].content);
    out += ",\"role\":";
    text::append_json_string(out, body.messages[i].role);
    out.push_back('}');
  }
  out += "],\"model\":";
  text::append_json_string(out, body.model);
  out += ",\"stream\":true}";
  return out;
}

std::string chat_endpoint(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string out(url);
  out += "/api/chat";
  return out;
}

std::string connection_failure_text(std::string_view endpoint, const HttpError& error) {
  std::string out = "Connexion \xC3\xA0 Ollama impossible (";
  out.append(endpoint).append(") : ").append(http_error_text(error));
  return out;
}

}  // namespace vb::chat
