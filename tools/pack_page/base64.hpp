#pragma once
// Standard Base64 with padding (RFC 4648, section 4).

#include <cstdint>
#include <span>
#include <string>

namespace vb::tools {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace vb::tools
