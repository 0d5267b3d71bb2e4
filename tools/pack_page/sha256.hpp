#pragma once
// SHA-256 (FIPS 180-4), enough for hashing a page script at build time.

#include <array>
#include <cstdint>
#include <span>

namespace vb::tools {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> message);

}  // namespace vb::tools
