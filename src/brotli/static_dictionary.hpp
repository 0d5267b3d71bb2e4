#pragma once
// The fixed word list brotli streams may refer to; generated at build time.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vb::brotli {

inline constexpr std::size_t kStaticDictionarySize = 122784;

std::span<const std::uint8_t, kStaticDictionarySize> static_dictionary();

}  // namespace vb::brotli
