/*
 * Serialises a parsed Url back to text, derives its origin and the getter strings, and wraps
 * basic_parse in parse calls that return a Result. origin writes any stored port, so a default
 * port that the parser already reset never appears.
 */
#include "url/url.hpp"

#include "url/url_parser.hpp"

namespace vb::url {

std::string Url::href(bool exclude_fragment) const {
  std::string out;
  out.reserve(scheme.size() + path.size() + (host ? host->size() : 0) + 16);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    // Credentials are written only inside an authority. The ':' appears only when there is a
    // password, so a username followed by '@' alone is possible.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";  // keeps an empty first segment from reading as an authority
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (!exclude_fragment && fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  // A blob URL takes the origin of the URL held in its path, but only when that path parses with
  // an http or https scheme; anything else is opaque.
  if (scheme == "blob") {
    auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // file is a special scheme but is not listed here, so a file URL's origin is "null".
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out = scheme + "://" + host.value_or("");
    if (port) out += ":" + std::to_string(*port);
    return out;
  }
  return "null";
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::host_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const {
  return host.value_or("");
}

std::string Url::port_text() const {
  return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
  return path;
}

std::string Url::search() const {
  // An empty query gives "" just as a null one does, and hash follows the same rule.
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

Result<Url> parse(std::string_view input, const Url* base) {
  Url url;
  if (!basic_parse(input, base, url)) return fail(std::string("invalid URL"));
  return url;
}

Result<Url> parse(std::string_view input, std::string_view base) {
  // The base text is parsed first, and its failure is reported apart from a failure of the input.
  auto base_url = parse(base);
  if (!base_url) return fail(std::string("invalid base URL"));
  return parse(input, &*base_url);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace vb::url
