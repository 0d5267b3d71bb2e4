#pragma once
// The head of one page call: who calls, with which key, for which command, and how long its body
// is. The shell reads and checks all of it before it copies or parses the body, so a refused call
// costs no more than what the engine handed over.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vb::shell {

// A page command's name is never longer; a longer one is refused unread.
inline constexpr std::size_t kCommandNameLimit = 256;
// The isolated script hands on at most this much of the page's head text.
inline constexpr std::size_t kHeadTextLimit = 1024;

struct CallHead {
  // From the engine, for the calling frame's document, never from the page.
  std::string frame_url;
  std::string frame_origin;  // the document's security origin, "null" when opaque
  // From the page.
  std::string invoke_key;
  std::string command;
  bool binary = false;          // the body is base64 of raw bytes rather than JSON text
  std::size_t body_length = 0;  // characters of the body text as the page sent it
  // Set when the head cannot be used past its key: the JSON text of the failure to answer.
  std::optional<std::string> refusal_json;
};

// The page's head text `["KEY","COMMAND","KIND"]`, KIND "j" or "b". Nothing when no key can be
// read: then the message is no call of the page's bridge and gets no answer. Past a readable key,
// a head that cannot be read or a name no command can have is still a head, with its refusal.
// `cut`: the isolated script handed on only the first kHeadTextLimit characters.
std::optional<CallHead> read_call_head(std::string_view text, bool cut);

// One call as the isolated script posts it, after "<token>\nC":
//   <call id>\n<url JSON>\n<origin JSON>\n<body length>\n<cut>\n<head text>
// where the body length counts the characters the page sent, and <cut> is "1" when the head
// text is only the first kHeadTextLimit characters of the page's, "0" otherwise.
struct CallMessage {
  std::string call_id;
  CallHead head;
};
std::optional<CallMessage> read_call_message(std::string_view text);

// The page's own call ids: 1 to 16 decimal digits.
bool valid_call_id(std::string_view id);

}  // namespace vb::shell
