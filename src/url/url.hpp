#pragma once
// WHATWG URL Standard parsing and serialisation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::url {

struct Url {
  std::string scheme;    // without ':'
  std::string username;  // percent-encoded as stored
  std::string password;
  std::optional<std::string> host;  // serialised host (IPv6 in brackets); nullopt = null host
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string path;  // serialised path ("/a/b", or the opaque path)
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string href(bool exclude_fragment = false) const;
  std::string origin() const;  // ASCII serialisation; "null" for opaque origins
  // The getters of the URL API.
  std::string protocol() const;   // "https:"
  std::string host_port() const;  // "host:port" as the `host` getter
  std::string hostname() const;
  std::string port_text() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
};

// Error text: "failure" wording is free; callers only need success or not plus a readable cause.
Result<Url> parse(std::string_view input, const Url* base = nullptr);
Result<Url> parse(std::string_view input, std::string_view base);

// Default port of a special scheme, if any.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace vb::url
