/*
 * Checks the built-in window icon and the PNG decoder behind it against a Python script run as an
 * independent reader, comparing RGBA pixels as hex text. Test images are built in memory by
 * make_png, which writes random filtered rows, deflates them with zlib and wraps them in chunks
 * with correct CRCs, so that single fields can be changed to reach each filter type and each
 * refusal. The matching test first writes one such image into the build folder, then compares it
 * and the committed icons of every size.
 */
#include "context/window_icon.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "png_rgba/png_decode.hpp"
#include "test_files.hpp"

namespace {

using vb::test::bytes_of;
using vb::test::source_file;

// The pixels as an independent reader sees them, in hex.
std::string python_pixels_hex(const std::string& path) {
  // The path goes inside single quotes for the shell, so it must not contain a quote itself.
  const std::string command =
      std::string(VB_PYTHON3) + " " + VB_SOURCE_DIR + "/tests/page/png_pixels.py '" + path + "'";
  // popen runs the command through the shell; pclose as the deleter closes the pipe and waits for
  // the script on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  // If the command cannot start, the empty text fails every caller's comparison.
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

// Big-endian, as PNG stores its integers: 13 gives 00 00 00 0d.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk is its body length, then type and body, then a CRC-32 over type and body but not the
// length, which is why type and body are gathered into one buffer first.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               const std::vector<std::uint8_t>& body) {
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  std::vector<std::uint8_t> typed(type.begin(), type.end());
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_be32(out,
           static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

struct PngSpec {
  std::uint32_t width = 5;
  std::uint32_t height = 6;
  std::uint8_t colour_type = 6;
  std::uint8_t interlace = 0;
  std::uint8_t forced_filter = 0xff;  // 0xff: cycle through the five filter types
  int extra_raw_bytes = 0;            // negative cuts the image data short
};

// A PNG whose rows use the given filter bytes over random filtered data.
std::vector<std::uint8_t> make_png(const PngSpec& spec) {
  // A fixed seed makes each call build the same image, so the good file and its altered copies
  // differ only where a case changes them.
  std::mt19937 random(1234);
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    // Each row starts with its filter byte; by default row y takes filter y % 5, so six rows use
    // all five types, type 0 twice.
    raw.push_back(spec.forced_filter == 0xff ? static_cast<std::uint8_t>(y % 5)
                                             : spec.forced_filter);
    // Four bytes per pixel are written whatever colour type the header claims.
    for (std::uint32_t x = 0; x < spec.width * 4; ++x) raw.push_back(random() & 0xff);
  }
  // A positive extra_raw_bytes adds bytes of value 7 and a negative one cuts the end, so -1 leaves
  // the last row one byte short.
  raw.resize(static_cast<std::size_t>(static_cast<long>(raw.size()) + spec.extra_raw_bytes), 7);
  // compressBound gives the largest output possible for this input size, so compress cannot run
  // out of room.
  std::vector<std::uint8_t> deflated(compressBound(static_cast<uLong>(raw.size())));
  uLongf deflated_size = static_cast<uLongf>(deflated.size());
  compress(deflated.data(), &deflated_size, raw.data(), static_cast<uLong>(raw.size()));
  deflated.resize(deflated_size);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put_be32(header, spec.width);
  put_be32(header, spec.height);
  // Bit depth 8, the colour type, compression and filter method 0, then the interlace flag.
  header.insert(header.end(), {8, spec.colour_type, 0, 0, spec.interlace});
  put_chunk(png, "IHDR", header);
  put_chunk(png, "tEXt", bytes_of("Comment\0ignored"));
  // Splitting after 3 bytes means a decoder has to join consecutive IDAT chunks before inflating.
  put_chunk(png, "IDAT", {deflated.begin(), deflated.begin() + 3});  // split over two chunks
  put_chunk(png, "IDAT", {deflated.begin() + 3, deflated.end()});
  put_chunk(png, "IEND", {});
  return png;
}

TEST(WindowIcon, IsTheDecodedThirtyTwoPixelIcon) {
  const std::span<const std::uint8_t> rgba = vb::context::window_icon_rgba();
  // 32 × 32 pixels × 4 bytes = 4096.
  ASSERT_EQ(rgba.size(), 4096u);
  ASSERT_EQ(rgba.size(),
            std::size_t{vb::context::kWindowIconSize} * vb::context::kWindowIconSize * 4);
  const std::string expected = python_pixels_hex(std::string(VB_SOURCE_DIR) + "/icons/png/32.png");
  // Two hex digits per byte; a shorter text means the script produced nothing usable.
  ASSERT_EQ(expected.size(), 2 * 4096u) << "the independent decoding failed";
  EXPECT_EQ(hex(rgba), expected);
}

TEST(PngDecode, MatchesAnIndependentReader) {
  const std::filesystem::path crafted =
      std::filesystem::path(VB_BINARY_DIR) / "tests" / "page" / "all_filters.png";
  {
    const std::vector<std::uint8_t> png = make_png({});
    std::ofstream(crafted, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  std::vector<std::string> paths = {crafted.string()};
  for (int size : {16, 24, 32, 48, 64, 256}) {
    paths.push_back(std::string(VB_SOURCE_DIR) + "/icons/png/" + std::to_string(size) + ".png");
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    auto image = vb::tools::decode_png_rgba(file);
    ASSERT_TRUE(image.has_value()) << image.error();
    // Four bytes for every pixel of the size the header gives.
    EXPECT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * 4);
    EXPECT_EQ(hex(image->pixels), python_pixels_hex(path));
  }
}

TEST(PngDecode, RejectsWhatItCannotRead) {
  std::vector<std::uint8_t> good = make_png({});
  ASSERT_TRUE(vb::tools::decode_png_rgba(good).has_value());

  std::vector<std::uint8_t> bad_crc = good;
  // The IHDR body starts at byte 16, after the 8-byte signature and the 4-byte length and type, so
  // byte 20 lies in the height field and the stored CRC no longer matches.
  bad_crc[20] ^= 1;  // inside IHDR
  std::vector<std::uint8_t> bad_signature = good;
  bad_signature[1] = 'Q';

  // Each case breaks a single rule: 40 bytes end inside the chunk after IHDR, dropping the last 12
  // bytes removes exactly the empty IEND chunk (length, type and CRC), and the huge case asks for
  // one row of 2^20 pixels.
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"signature", bad_signature},
      {"crc", bad_crc},
      {"cut inside a chunk", {good.begin(), good.begin() + 40}},
      {"no IEND", {good.begin(), good.end() - 12}},
      {"rgb without alpha", make_png({.colour_type = 2})},
      {"interlaced", make_png({.interlace = 1})},
      {"filter type 5", make_png({.forced_filter = 5})},
      {"image data short", make_png({.extra_raw_bytes = -1})},
      {"image data long", make_png({.extra_raw_bytes = 1})},
      {"zero width", make_png({.width = 0})},
      {"huge", make_png({.width = 1u << 20, .height = 1})},
  };
  for (const auto& c : cases) {
    auto image = vb::tools::decode_png_rgba(c.file);
    EXPECT_FALSE(image.has_value()) << c.what;
    if (!image.has_value()) {
      // Each refusal must come with a message, not only without an image.
      EXPECT_FALSE(image.error().empty()) << c.what;
    }
  }
}

}  // namespace
