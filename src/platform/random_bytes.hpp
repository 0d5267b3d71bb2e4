#pragma once
// Bytes from the system's random source, fit for keys.

#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace vb::platform {

// Fills `bytes` completely or fails with the system's error text.
Status<> fill_random_bytes(std::span<std::uint8_t> bytes);

}  // namespace vb::platform
