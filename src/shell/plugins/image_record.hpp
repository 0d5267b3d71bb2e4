#pragma once
// An image as the image plugin holds it: straight RGBA bytes, rows top to bottom.

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "shell/plugins/resource_table.hpp"

namespace vb::shell::plugins {

struct ImageRecord : Resource {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 8192 x 4096, or a 7680 x 4320 frame: far above any icon or picture a page shows, and 128 MiB of
// RGBA at most.
inline constexpr std::uint64_t kImagePixelLimit = std::uint64_t{1} << 25;

// Refuses a picture of more than kImagePixelLimit pixels (sides below 2^32).
Status<> check_pixel_limit(std::uint64_t width, std::uint64_t height);

// Checks that the sizes are positive and within the pixel limit, and that the bytes hold exactly
// width * height pixels.
Result<std::shared_ptr<ImageRecord>> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                                std::uint64_t height);

}  // namespace vb::shell::plugins
