/*
 * Checks picture sizes against kImagePixelLimit and builds an ImageRecord from straight RGBA bytes
 * once the sizes and the byte count agree.
 */
#include "shell/plugins/image_record.hpp"

#include <limits>
#include <string>
#include <utility>

namespace vb::shell::plugins {

Status<> check_pixel_limit(std::uint64_t width, std::uint64_t height) {
  // With both sides below 2^32 the product fits in 64 bits; 8192x4096 is exactly the limit and
  // passes, 8193x4096 fails.
  if (width * height <= kImagePixelLimit) return ok();
  return fail("image of " + std::to_string(width) + "x" + std::to_string(height) +
              " is over the limit of " + std::to_string(kImagePixelLimit) + " pixels");
}

Result<std::shared_ptr<ImageRecord>> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                                std::uint64_t height) {
  constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
  if (width == 0 || height == 0)
    return fail(std::string("image width and height must be positive"));
  if (width > kMaxSide || height > kMaxSide) return fail(std::string("image size is too large"));
  if (auto within = check_pixel_limit(width, height); !within)
    return fail(std::move(within).error());
  // For example, 2x3 needs 24 bytes; the side checks above keep this product from wrapping.
  const std::uint64_t expected = width * height * 4;
  if (rgba.size() != expected) {
    return fail("image of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                std::to_string(expected) + " RGBA bytes, got " + std::to_string(rgba.size()));
  }
  auto image = std::make_shared<ImageRecord>();
  image->rgba = std::move(rgba);
  // The narrowing cannot lose bits, since both sides were checked against kMaxSide.
  image->width = static_cast<std::uint32_t>(width);
  image->height = static_cast<std::uint32_t>(height);
  return image;
}

}  // namespace vb::shell::plugins
