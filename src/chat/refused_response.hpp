#pragma once
// A chat request the server refused (any status outside 200 to 299): its body as text, cut to a
// short excerpt for the error the page gets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat/http/http_client.hpp"

namespace vb::chat {

// How much of a refused answer's body is read: its 200-character excerpt takes at most a few
// bytes a character in any encoding (four in UTF-8, UTF-16 or GB18030, five with ISO-2022-JP's
// escapes), and the rest is never looked at.
inline constexpr std::size_t kRefusedBodyLimit = 4096;

// The charset parameter of a Content-Type value, when the value is a well-formed media type.
std::optional<std::string> content_type_charset(std::string_view content_type);

// The whole body decoded as text: charset from Content-Type (UTF-8 when absent or unknown), a
// byte order mark first.
std::string response_body_text(const HttpResponseHead& head, std::string_view body);

// "Ollama 404 Not Found : " + the first 200 code points of `body_text`.
std::string refused_failure_text(std::uint16_t status, std::string_view body_text);

}  // namespace vb::chat
