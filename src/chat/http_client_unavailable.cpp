// Platforms without an HTTP client backend yet: every chat reports that no client can be made.

#include "chat/http_client.hpp"

namespace vb::chat {

Result<HttpClientRef, HttpError> http_client_new() {
  return fail(HttpError{HttpError::Kind::builder, std::nullopt});
}

}  // namespace vb::chat
