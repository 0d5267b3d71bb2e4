#pragma once
// The chat POST: its JSON body and its target.

#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_messages.hpp"
#include "chat/http/http_client.hpp"

namespace vb::chat {

struct ChatRequestBody {
  std::vector<ChatMsg> messages;
  std::string model;
  // The server is always asked to stream; the page's `stream` only decides what it is shown.
  static constexpr bool stream = true;
};

// Compact JSON, members in byte order of their keys: {"messages":[{"content":..,"role":..}],
// "model":..,"stream":true}.
std::string chat_request_body_text(const ChatRequestBody& body);

// `url` without its trailing "/" characters, then "/api/chat".
std::string chat_endpoint(std::string_view url);

// "Connexion à Ollama impossible (ENDPOINT) : " + the client's error text.
std::string connection_failure_text(std::string_view endpoint, const HttpError& error);

}  // namespace vb::chat
