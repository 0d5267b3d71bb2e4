#pragma once
// The application's local origin: the packed local page served on the shell's own scheme.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace vb::shell {

class AssetProvider;

inline constexpr std::string_view kLocalScheme = "trama";
inline constexpr std::string_view kLocalOrigin = "trama://localhost";

// The local origin's own address: the local scheme on "localhost", no port.
bool is_local_url(const url::Url& url);

// Whether the local origin answers a request of a web view whose page is at `page_address`:
// only while that page is on the local origin itself. The engine keeps other origins from
// framing, including or navigating to it; this also refuses what it lets through (a synchronous
// XMLHttpRequest).
bool serves_local_requests_for(std::string_view page_address);

struct LocalAsset {
  std::string key;  // the entry that answered
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

// Tries the path, path + ".html", path + "/index.html", then "/index.html"; nothing when all miss.
std::optional<LocalAsset> lookup_local_asset(const AssetProvider& assets, std::string_view path);

// By the key's extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view key);

}  // namespace vb::shell
