#pragma once
// The default window icon: the 32-pixel image of the application icon, decoded at build time.

#include <cstdint>
#include <span>

namespace vb::context {

inline constexpr std::uint32_t kWindowIconSize = 32;

// 32 x 32 straight RGBA pixels, rows top to bottom: 4,096 constant bytes.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace vb::context
