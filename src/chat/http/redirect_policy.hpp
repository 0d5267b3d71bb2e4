#pragma once
// Which redirects the chat's HTTP client follows, the same on every system: 301, 302 and 303 go on
// with a GET without body, 307 and 308 repeat the request, ten at most; credentials stay with
// their origin. Anything else is the response itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace vb::chat {

inline constexpr unsigned kMaxRedirects = 10;

// One request of an exchange: the first, or one a redirect asked for.
struct RequestHop {
  std::string url;                 // what the connection asks for: never carries credentials
  bool with_body = true;           // false once a redirect turned the POST into a GET
  bool with_authorization = true;  // false once a redirect left the first request's origin
};

struct RedirectDecision {
  enum class Kind {
    hand_back,  // the response is the answer: no redirect, or one the client does not follow
    follow,     // `next` is the request to make instead
    fail,       // a redirect the client cannot follow, or one too many
  };
  Kind kind = Kind::hand_back;
  RequestHop next;
};

// What to do with a response of `status`, with its first Location header (nullptr when none), to
// the request `hop` after `followed` redirects.
RedirectDecision decide_redirect(const RequestHop& hop, std::uint16_t status,
                                 const std::string* location, unsigned followed);

}  // namespace vb::chat
