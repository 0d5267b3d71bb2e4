#pragma once
// Turns a request target text into what goes on the wire: the URL parsed by the URL standard's
// rules, and user name and password moved into a Basic Authorization header.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "chat/http/http_client.hpp"

namespace vb::chat {

struct HttpTarget {
  std::string url;       // the requested URL as errors name it
  std::string wire_url;  // what the connection asks for: never carries credentials
  std::optional<std::string> authorization;  // "Basic ..." when the URL held credentials
};

Result<HttpTarget, HttpError> http_target_parse(std::string_view target);

std::string base64_encode(std::string_view bytes);

}  // namespace vb::chat
