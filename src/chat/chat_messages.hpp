#pragma once
// The conversation argument of a chat call: a JSON array of messages, each an object with `role`
// and `content` or a two-element array [role, content].

#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace vb::chat {

struct ChatMsg {
  std::string role;
  std::string content;
  friend bool operator==(const ChatMsg&, const ChatMsg&) = default;
};

// The whole list, or the reason of the first refusal ("invalid type: ...", "missing field `role`",
// "invalid length 3, expected fewer elements in array", ...).
Result<std::vector<ChatMsg>> read_chat_messages(const vb::shell::Json& value);

}  // namespace vb::chat
