#pragma once
// A small PNG reader for the program's own icons: 8-bit RGBA, not interlaced, every filter type.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace vb::tools {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // straight RGBA, rows top to bottom
};

Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> file);

}  // namespace vb::tools
