#pragma once
// A self-contained decoder for brotli streams, for builds without a system decoder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vb::brotli {

// Generous for packed page files, small enough that a hostile stream cannot exhaust memory.
inline constexpr std::size_t kBrotliMaxOutput = std::size_t{64} << 20;

// The decoded bytes, or nothing when the stream is malformed, truncated, followed by extra bytes or
// would decode to more than max_output bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream,
                                                       std::size_t max_output = kBrotliMaxOutput);

}  // namespace vb::brotli
