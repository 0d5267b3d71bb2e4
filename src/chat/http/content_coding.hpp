#pragma once
// The client asks for no content coding, so a body that comes with one (gzip, br, ...) is bytes
// it cannot read as text.

#include <optional>
#include <string>

#include "chat/http/http_client.hpp"

namespace vb::chat {

// The first coding of the response's Content-Encoding headers other than "identity"; nothing
// when the body is plain.
std::optional<std::string> unrequested_content_coding(const HttpResponseHead& head);

}  // namespace vb::chat
