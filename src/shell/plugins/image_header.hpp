#pragma once
// The picture size an image file declares, read from its header before anything is decoded, so
// that a small file cannot make the decoder allocate a huge picture.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "shell/plugins/image_record.hpp"

namespace vb::shell::plugins {

enum class ImageFormat { png, ico };

struct ImageHeader {
  ImageFormat format = ImageFormat::png;
  // The largest picture the file declares (for an icon, over all its entries).
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// An image file, as read from a path; a PNG at the pixel limit is far smaller.
inline constexpr std::size_t kImageFileLimit = std::size_t{64} << 20;

// PNG or ICO (icons and cursors) only; any other data is refused by name where it is a known
// format. A picture over kImagePixelLimit is refused. Data the header does not describe well
// enough is left for the decoder to refuse.
Result<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes);

}  // namespace vb::shell::plugins
