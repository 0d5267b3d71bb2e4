/*
 * Parses a request target and moves any user name and password from the URL into a Basic
 * Authorization value. It yields both the URL that errors name and the URL the connection
 * requests, with credentials removed; base64_encode gives the header its encoding.
 */
#include "chat/http/http_target.hpp"

#include "text/utf8_check.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace vb::chat {

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters; the loop stops with zero, one or two
  // bytes left.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One leftover byte gives two characters and "==", and two give three characters and "=". For
  // example, "ab" encodes as "YWI=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Result<HttpTarget, HttpError> http_target_parse(std::string_view target) {
  auto parsed = vb::url::parse(target);
  if (!parsed) return fail(HttpError{HttpError::Kind::builder, std::nullopt});
  vb::url::Url url = std::move(parsed).value();

  HttpTarget out;
  if (url.host) {
    const std::string user = vb::url::percent_decode(url.username);
    // A user name that is not valid UTF-8 leaves both credentials in the URL, so they reach `url`
    // but not the header.
    if (text::is_valid_utf8(user)) {
      std::optional<std::string> password;
      if (!url.password.empty()) {
        std::string decoded = vb::url::percent_decode(url.password);
        if (text::is_valid_utf8(decoded)) password = std::move(decoded);
      }
      // An empty user with a password still makes a header, as ":pw" would. A password that is not
      // valid UTF-8 counts as none.
      if (!user.empty() || password) {
        std::string credentials = user + ":" + password.value_or(std::string());
        out.authorization = "Basic " + base64_encode(credentials);
        url.username.clear();
        url.password.clear();
      }
    }
  }
  // Taken after moved credentials are cleared, so the error text of a refused target does not
  // carry them.
  out.url = url.href();
  if (!url.host || url.host->empty() || (url.scheme != "http" && url.scheme != "https")) {
    return fail(HttpError{HttpError::Kind::builder, out.url});
  }
  // The connection never carries credentials itself; a header does, or nothing.
  url.username.clear();
  url.password.clear();
  out.wire_url = url.href(true);
  return out;
}

}  // namespace vb::chat
