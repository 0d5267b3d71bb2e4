#pragma once
// The application's local origin: the packed local page served on the shell's own scheme.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb::context {
class AssetProvider;
}

namespace vb::shell {

inline constexpr std::string_view kLocalScheme = "trama";
inline constexpr std::string_view kLocalOrigin = "trama://localhost";

struct LocalAsset {
  std::string key;  // the entry that answered
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

// Tries the path, path + ".html", path + "/index.html", then "/index.html"; nothing when all miss.
std::optional<LocalAsset> lookup_local_asset(const context::AssetProvider& assets,
                                             std::string_view path);

// By the key's extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view key);

}  // namespace vb::shell
