/*
 * Reads the width and height that PNG and ICO data declare, without decoding any pixels, and
 * refuses a picture over the pixel limit. A PNG's size comes from its leading IHDR chunk. An ICO's
 * size is that of its largest-area entry, where each entry takes the larger of its directory bytes
 * and the size its embedded bitmap header gives, or the embedded PNG's own size. Other data is
 * refused, and the error names the format when known_format recognises it. A size that cannot be
 * read stays zero, passes the limit and is left for the decoder to refuse.
 */
#include "shell/plugins/image_header.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace vb::shell::plugins {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
  // Checking the length first lets a prefix past the end simply fail to match.
  if (bytes.size() < at + prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool is_png(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

std::uint32_t big_endian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}
std::uint32_t little_endian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at + 3]} << 24 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 1]} << 8 | bytes[at];
}
std::uint16_t little_endian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at + 1] << 8 | bytes[at]);
}

std::uint64_t magnitude(std::uint32_t bits) {
  const auto value = static_cast<std::int32_t>(bits);
  // Bitmap headers may store a negative height for a top-down picture; this takes the absolute
  // value, widened to 64 bits so the most negative value does not overflow.
  return static_cast<std::uint64_t>(value < 0 ? -std::int64_t{value} : std::int64_t{value});
}

// Width and height in the IHDR chunk, which a PNG must start with; nothing when cut short.
std::optional<std::pair<std::uint64_t, std::uint64_t>> png_size(
    std::span<const std::uint8_t> bytes) {
  // The 8-byte signature is followed by the chunk length at 8, the type at 12, the width at 16 and
  // the height at 20, so 24 bytes are needed.
  if (bytes.size() < 24 || !starts_with(bytes, "IHDR", 12)) return std::nullopt;
  return std::pair{std::uint64_t{big_endian32(bytes, 16)}, std::uint64_t{big_endian32(bytes, 20)}};
}

// An icon entry holds a PNG or a bitmap whose header gives the size again, the height covering
// the colour and the mask rows; the directory's own bytes (0 for 256) are the fallback.
std::pair<std::uint64_t, std::uint64_t> icon_entry_size(std::span<const std::uint8_t> bytes,
                                                        std::size_t entry) {
  // The directory stores each side in one byte, with 0 meaning 256.
  std::uint64_t width = bytes[entry] ? bytes[entry] : 256;
  std::uint64_t height = bytes[entry + 1] ? bytes[entry + 1] : 256;
  // An offset past the data leaves the directory's own sizes in place.
  const std::size_t offset = little_endian32(bytes, entry + 12);
  if (offset >= bytes.size()) return {width, height};
  const auto data = bytes.subspan(offset);
  if (is_png(data)) {
    if (auto size = png_size(data)) return *size;
  } else if (data.size() >= 12) {
    width = std::max(width, magnitude(little_endian32(data, 4)));
    // A height of 64 in the bitmap header covers 32 colour rows and 32 mask rows, so the picture
    // is 32 high.
    height = std::max(height, magnitude(little_endian32(data, 8)) / 2);
  }
  return {width, height};
}

std::string_view known_format(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "jpeg";
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "gif";
  if (starts_with(bytes, "BM")) return "bmp";
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return "webp";
  if (starts_with(bytes, std::string_view("II*\0", 4)) ||
      starts_with(bytes, std::string_view("MM\0*", 4))) {
    return "tiff";
  }
  return {};
}

}  // namespace

Result<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes) {
  ImageHeader header;
  // Two zero bytes, then type 1 (icon) or 2 (cursor) with a zero high byte; six bytes are needed
  // to read the entry count at offset 4.
  const bool icon = bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 &&
                    (bytes[2] == 1 || bytes[2] == 2) && bytes[3] == 0;
  if (is_png(bytes)) {
    header.format = ImageFormat::png;
    if (auto size = png_size(bytes)) std::tie(header.width, header.height) = *size;
  } else if (icon) {
    header.format = ImageFormat::ico;
    const std::size_t count = little_endian16(bytes, 4);
    // The count is trusted only as far as whole 16-byte entries fit in the data.
    for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
      const auto [width, height] = icon_entry_size(bytes, 6 + 16 * i);
      // Entries are compared by area, so among several icon sizes the largest one sets the header.
      if (width * height > header.width * header.height) {
        header.width = width;
        header.height = height;
      }
    }
  } else {
    const std::string_view name = known_format(bytes);
    return fail(name.empty() ? std::string("unsupported image format: only PNG and ICO are read")
                             : "unsupported image format `" + std::string(name) +
                                   "`: only PNG and ICO are read");
  }
  // Both sides are below 2^32, so the product cannot wrap.
  if (auto within = check_pixel_limit(header.width, header.height); !within) {
    return fail(std::move(within).error());
  }
  return header;
}

}  // namespace vb::shell::plugins
