/*
 * These tests check `read_image_header` against byte strings built by hand. `png()` writes a
 * signature with width and height fields, `icon()` wraps data in a one-entry icon directory,
 * `bitmap()` builds a bitmap info header, and `cut()` truncates. Each case either reads a width
 * and height or fails with an exact error text. The last test checks that `make_image` applies the
 * same pixel limit.
 */
#include "shell/plugins/image_header.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vb::shell::plugins {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32be(Bytes& b, std::size_t at, std::uint32_t v) {
  // Most significant byte first: 0x01020304 is written as 01 02 03 04.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
  // Least significant byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes png(std::uint32_t width, std::uint32_t height) {
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The bytes past the 16-byte prefix start as zero; only width at 16 and height at 20,
  // big-endian, are filled in.
  b.resize(33);
  put32be(b, 16, width);
  put32be(b, 20, height);
  return b;
}

Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

// One icon entry whose data (at offset 22) is `data`, with directory size bytes `w` and `h`.
Bytes icon(std::uint8_t w, std::uint8_t h, const Bytes& data) {
  // The data follows the 22 bytes of header and single entry. The entry's size field at 14 and
  // offset field at 18 point at it.
  Bytes b(22 + data.size());
  b[2] = 1;  // an icon
  b[4] = 1;  // of one entry
  b[6] = w;
  b[7] = h;
  put32le(b, 14, static_cast<std::uint32_t>(data.size()));
  put32le(b, 18, 22);
  std::copy(data.begin(), data.end(), b.begin() + 22);
  return b;
}

// A bitmap info header; its height counts the mask rows too.
Bytes bitmap(std::int32_t width, std::int32_t height) {
  Bytes b(40);
  // The first field is the header's own size, 40.
  put32le(b, 0, 40);
  put32le(b, 4, static_cast<std::uint32_t>(width));
  put32le(b, 8, static_cast<std::uint32_t>(height));
  return b;
}

TEST(ImageHeader, FormatsAndThePixelLimit) {
  const std::string over = " is over the limit of " + std::to_string(kImagePixelLimit) + " pixels";
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t width, height;  // when read
    std::string error;            // empty: read
  };
  // The pixel limit is 8192 × 4096 = 33,554,432: the PNG at exactly that size is read, one row
  // more is refused. In icons, a size byte of 0 means 256. A bitmap's height counts the mask rows,
  // so 64 reads as 32, and a negative width counts by its size, so -20000 by 40000 is 20000x20000.
  // Truncated data is read as 0x0 and left for the decoder to refuse.
  const Case cases[] = {
      {"a small PNG", png(64, 48), 64, 48, ""},
      {"a PNG at the limit", png(8192, 4096), 8192, 4096, ""},
      {"a PNG bomb", png(16000, 16000), 0, 0, "image of 16000x16000" + over},
      {"a PNG one row over", png(8192, 4097), 0, 0, "image of 8192x4097" + over},
      {"a PNG of 2^32-1 square", png(0xFFFFFFFF, 0xFFFFFFFF), 0, 0,
       "image of 4294967295x4294967295" + over},
      {"a PNG cut short: the decoder refuses it", cut(png(1, 1), 12), 0, 0, ""},
      {"a bitmap icon", icon(32, 32, bitmap(32, 64)), 32, 32, ""},
      {"a 256 icon written as 0", icon(0, 0, Bytes{1, 2}), 256, 256, ""},
      {"a bitmap icon bomb", icon(16, 16, bitmap(-20000, 40000)), 0, 0,
       "image of 20000x20000" + over},
      {"a PNG icon bomb", icon(0, 0, png(30000, 30000)), 0, 0, "image of 30000x30000" + over},
      {"an icon entry past the end", Bytes{0, 0, 1, 0, 5, 0}, 0, 0, ""},
      {"jpeg", Bytes{0xFF, 0xD8, 0xFF, 0xE0}, 0, 0,
       "unsupported image format `jpeg`: only PNG and ICO are read"},
      {"gif", Bytes{'G', 'I', 'F', '8', '9', 'a'}, 0, 0,
       "unsupported image format `gif`: only PNG and ICO are read"},
      {"svg", Bytes{'<', 's', 'v', 'g'}, 0, 0,
       "unsupported image format: only PNG and ICO are read"},
      {"nothing", Bytes{}, 0, 0, "unsupported image format: only PNG and ICO are read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = read_image_header(c.bytes);
    // An empty expected error means the header must be read and its size compared.
    if (!c.error.empty()) {
      ASSERT_FALSE(header);
      EXPECT_EQ(header.error(), c.error);
      continue;
    }
    ASSERT_TRUE(header) << header.error();
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
}

TEST(ImageHeader, NewImagesKeepToTheLimitToo) {
  // With no pixel data at all, the size check still decides the error, so an oversized image is
  // refused on its size before its data is considered.
  EXPECT_EQ(make_image({}, 16000, 16000).error(), "image of 16000x16000 is over the limit of " +
                                                      std::to_string(kImagePixelLimit) + " pixels");
}

}  // namespace
}  // namespace vb::shell::plugins
