// The conversation reader on any JSON value: a list or a refusal, and a list always makes a body
// that reads back as the same conversation.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chat/chat_messages.hpp"
#include "chat/chat_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  auto messages = vb::chat::read_chat_messages(value);
  if (!messages) {
    if (messages.error().empty()) std::abort();
    return 0;
  }
  vb::chat::ChatRequestBody body{*messages, "m"};
  const auto sent = nlohmann::json::parse(vb::chat::chat_request_body_text(body), nullptr, false);
  if (sent.is_discarded() || sent["messages"].size() != messages->size()) std::abort();
  for (std::size_t i = 0; i < messages->size(); ++i) {
    if (sent["messages"][i]["role"] != (*messages)[i].role) std::abort();
    if (sent["messages"][i]["content"] != (*messages)[i].content) std::abort();
  }
  return 0;
}
