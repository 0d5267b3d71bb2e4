/*
 * Decides whether an address or page belongs to the local origin, picks a content type from a
 * key's extension, and resolves a request path to a packed asset through an AssetProvider;
 * lookup_local_asset names whichever candidate key answered and types it with content_type_for.
 */
#include "shell/local_origin.hpp"

#include <array>
#include <utility>

#include "shell/assets/asset_provider.hpp"

namespace vb::shell {

bool is_local_url(const url::Url& url) {
  // Any port, even an explicit default one, makes the address not local, and the host must be
  // exactly "localhost".
  return url.scheme == kLocalScheme && url.host == "localhost" && !url.port;
}

bool serves_local_requests_for(std::string_view page_address) {
  // An address that does not parse counts as not local.
  auto page = url::parse(page_address);
  return page && is_local_url(*page);
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // The dot must follow the last slash, so "/a.b/file" has no extension; the match keeps the dot
  // and is case-sensitive, so ".HTML" gets octet-stream.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = key.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

std::optional<LocalAsset> lookup_local_asset(const AssetProvider& assets, std::string_view path) {
  const std::string base(path);
  // For "/docs" this tries "/docs", "/docs.html", "/docs/index.html", then "/index.html", so an
  // unmatched path falls back to the root page when it exists.
  const std::array<std::string, 4> candidates = {base, base + ".html", base + "/index.html",
                                                 "/index.html"};
  for (const auto& key : candidates) {
    if (auto bytes = assets.fetch_asset(key)) {
      return LocalAsset{key, std::string(content_type_for(key)), std::move(*bytes)};
    }
  }
  return std::nullopt;
}

}  // namespace vb::shell
