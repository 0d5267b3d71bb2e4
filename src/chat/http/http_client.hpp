#pragma once
// The chat bridge's HTTP client, behind a small interface so that each platform can bring its own.
// One client per chat call; nothing is shared or reused between calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::chat {

struct HttpError {
  enum class Kind { builder, request, redirect, body };
  Kind kind = Kind::request;
  std::optional<std::string> url;  // the requested URL, without credentials
};

// "builder error", "error sending request", "error following redirect" or
// "error decoding response body", then " for url (URL)" when the error names one.
std::string http_error_text(const HttpError& error);

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpResponseHead {
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;  // in arrival order
  // The first header of that name (ASCII case ignored).
  const std::string* find(std::string_view name) const;
  // A 2xx status: the body is what was asked for.
  bool success() const { return status >= 200 && status < 300; }
};

// What one exchange reports, from the client's own threads (never inside post_json) and one
// report at a time, in this order: the head or a failure; then body data, and the end of the
// body or a failure. Nothing after the end.
class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  virtual void on_head(HttpResponseHead head) = 0;
  // False when the receiver holds enough unread data: the same bytes are offered again after
  // HttpExchange::resume_body().
  virtual bool on_data(std::string_view bytes) = 0;
  virtual void on_end() = 0;
  virtual void on_failure(HttpError error) = 0;
};

// One POST in flight and then its response body. Releasing it stops the exchange; the receiver
// hears nothing more.
class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  // Offers body data again after on_data() declined it.
  virtual void resume_body() = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Starts a POST of `json_body` to `target`. A target that cannot be requested is reported as a
  // builder failure through the receiver, like any other failure, without network traffic.
  virtual std::unique_ptr<HttpExchange> post_json(std::string_view target, std::string json_body,
                                                  std::shared_ptr<HttpReceiver> receiver) = 0;
};

using HttpClientRef = std::shared_ptr<HttpClient>;

// A client with the platform's default settings (proxy from the system, TLS, redirects).
Result<HttpClientRef, HttpError> http_client_new();

// "404 Not Found"; "<unknown status code>" in place of a reason the table lacks.
std::string http_status_text(std::uint16_t status);

}  // namespace vb::chat
