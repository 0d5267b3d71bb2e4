#pragma once
// The decoder of the packed page's brotli streams. Each build links one body: the system's
// brotli library where there is one, the built-in decoder otherwise.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vb::shell {

// The decoded bytes, or nothing for a stream that does not decode or has bytes after its end.
std::optional<std::vector<std::uint8_t>> decode_stored_asset(std::span<const std::uint8_t> stored);

}  // namespace vb::shell
