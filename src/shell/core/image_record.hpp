#pragma once
// An image as the image plugin holds it: straight RGBA bytes, rows top to bottom.

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "shell/core/resource_table.hpp"

namespace vb::shell::core {

struct ImageRecord : Resource {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Checks that the sizes are positive and that the bytes hold exactly width * height pixels.
Result<std::shared_ptr<ImageRecord>> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                                std::uint64_t height);

}  // namespace vb::shell::core
