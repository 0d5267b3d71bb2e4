/*
 * Reads the chat call's messages argument into ChatMsg values. Each element may be an object or a
 * two-element array, and reading stops at the first element that fails, returning that element's
 * reason. Objects ignore every key except `role` and `content`. Arrays check the role, then the
 * content, then the length.
 */
#include "chat/chat_messages.hpp"

#include <algorithm>

#include "shell/ipc_args.hpp"

namespace vb::chat {

namespace {

using vb::shell::invalid_type_reason;
using vb::shell::Json;

// Caps only the up-front reservation, so a huge declared size cannot reserve memory ahead of use;
// longer arrays still grow the vector as they are read.
constexpr std::size_t kMaxReserved = 21845;
constexpr std::string_view kChatMsgExpected = "struct ChatMsg";

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type_reason(value, "a string"));
  return value.get<std::string>();
}

Result<ChatMsg> read_object_form(const Json& object) {
  std::optional<std::string> role;
  std::optional<std::string> content;
  // Keys are visited in byte order, so a bad `content` is met before a bad `role`.
  for (const auto& [key, value] : object.items()) {
    if (key == "role" || key == "content") {
      auto text = read_text(value);
      if (!text) return fail(std::move(text).error());
      (key == "role" ? role : content) = std::move(text).value();
    }
  }
  // The fields are checked for absence only after every key is read, so a non-string value wins
  // over a missing field.
  if (!role) return fail(std::string("missing field `role`"));
  if (!content) return fail(std::string("missing field `content`"));
  return ChatMsg{std::move(*role), std::move(*content)};
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The checks run in reading order, so a type error can mask a length error. For example, ["user",
// 5, 7] has size 3, its role passes, and content 5 fails as a type error before the length is
// checked.
Result<ChatMsg> read_array_form(const Json& array) {
  constexpr std::string_view kTwo = "struct ChatMsg with 2 elements";
  if (array.empty()) return fail(invalid_length(0, kTwo));
  auto role = read_text(array[0]);
  if (!role) return fail(std::move(role).error());
  if (array.size() == 1) return fail(invalid_length(1, kTwo));
  auto content = read_text(array[1]);
  if (!content) return fail(std::move(content).error());
  if (array.size() > 2) return fail(invalid_length(array.size(), "fewer elements in array"));
  return ChatMsg{std::move(role).value(), std::move(content).value()};
}

}  // namespace

Result<std::vector<ChatMsg>> read_chat_messages(const Json& value) {
  if (!value.is_array()) return fail(invalid_type_reason(value, "a sequence"));
  std::vector<ChatMsg> messages;
  messages.reserve(std::min(value.size(), kMaxReserved));
  for (const Json& element : value) {
    // An element that is neither an object nor an array fails with a type reason naming the
    // ChatMsg form.
    Result<ChatMsg> message = element.is_object() ? read_object_form(element)
                              : element.is_array()
                                  ? read_array_form(element)
                                  : fail(invalid_type_reason(element, kChatMsgExpected));
    if (!message) return fail(std::move(message).error());
    messages.push_back(std::move(message).value());
  }
  return messages;
}

}  // namespace vb::chat
