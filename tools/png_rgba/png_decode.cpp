/*
 * Decodes an 8-bit, non-interlaced RGBA PNG into a row-major RGBA pixel buffer. read_chunks checks
 * the signature and each chunk's length and CRC up to IEND. decode_png_rgba then checks IHDR and
 * joins the IDAT payloads. inflate_exact inflates them to exactly one filter byte plus four bytes
 * per pixel for each row, and unfilter undoes the row filters. Any failure returns a message
 * instead of a partial image.
 */
#include "png_rgba/png_decode.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vb::tools {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Far above any icon, and small enough that the sizes below cannot overflow.
constexpr std::uint32_t kMaxSide = 1u << 14;

// Big-endian, as every PNG integer is.
std::uint32_t read_be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

struct Chunk {
  std::string_view type;
  std::span<const std::uint8_t> data;
};

// Splits the file into chunks, checking lengths and CRCs; stops after IEND.
Result<std::vector<Chunk>> read_chunks(std::span<const std::uint8_t> file) {
  if (file.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
    return fail(std::string("not a PNG file (bad signature)"));
  }
  std::vector<Chunk> chunks;
  std::size_t at = kSignature.size();
  while (true) {
    // Each chunk needs at least 12 bytes: 4 for the length, 4 for the type and 4 for the CRC. at
    // never passes file.size(), so the subtraction cannot wrap.
    if (file.size() - at < 12) return fail(std::string("truncated chunk"));
    const std::uint32_t length = read_be32(file.data() + at);
    if (length > file.size() - at - 12) return fail(std::string("chunk longer than the file"));
    const std::uint8_t* type = file.data() + at + 4;
    const std::uint32_t stored_crc = read_be32(type + 4 + length);
    // The CRC covers the type and the data but not the length field.
    const auto crc = static_cast<std::uint32_t>(crc32(0, type, 4 + length));
    if (crc != stored_crc) return fail(std::string("chunk CRC mismatch"));
    chunks.push_back({std::string_view(reinterpret_cast<const char*>(type), 4),
                      std::span<const std::uint8_t>(type + 4, length)});
    at += 12 + std::size_t{length};
    // Bytes after IEND are ignored. A file without IEND runs out and fails as a truncated chunk.
    if (chunks.back().type == "IEND") return chunks;
  }
}

// Picks whichever of left, above and upper-left is closest to left + above - upper-left, with ties
// going to left and then to above. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c is returned.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

Status<> unfilter(std::span<const std::uint8_t> raw, RgbaImage& image) {
  const std::size_t stride = std::size_t{image.width} * 4;
  image.pixels.assign(stride * image.height, 0);
  for (std::size_t y = 0; y < image.height; ++y) {
    // Each raw row is one filter byte followed by stride bytes, so row y starts at y*(stride+1).
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = raw.data() + y * (stride + 1) + 1;
    std::uint8_t* row = image.pixels.data() + y * stride;
    // Predictors read the previous output row, which is already unfiltered, not the raw input. On
    // the first row, above and corner are zero.
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      // Left is the same channel one pixel earlier, four bytes back, because every pixel is RGBA.
      const std::uint8_t left = x >= 4 ? row[x - 4] : 0;
      const std::uint8_t above = up ? up[x] : 0;
      const std::uint8_t corner = (up && x >= 4) ? up[x - 4] : 0;
      std::uint8_t predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = left;
          break;
        case 2:
          predictor = above;
          break;
        case 3:
          // The sum is taken as int before halving, so 200 and 100 give 150 instead of a wrapped
          // sum.
          predictor = static_cast<std::uint8_t>((left + above) / 2);
          break;
        case 4:
          predictor = paeth(left, above, corner);
          break;
        default:
          return fail("unknown filter type " + std::to_string(filter));
      }
      // The addition wraps modulo 256, so 250 + 10 stores 4.
      row[x] = static_cast<std::uint8_t>(in[x] + predictor);
    }
  }
  return Unit{};
}

// Inflates into a buffer of exactly the expected size; more or less data is an error.
Result<std::vector<std::uint8_t>> inflate_exact(std::span<const std::uint8_t> compressed,
                                                std::size_t expected) {
  std::vector<std::uint8_t> out(expected + 1);  // one spare byte detects excess data
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail(std::string("zlib initialisation failed"));
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  const std::size_t produced = out.size() - stream.avail_out;
  inflateEnd(&stream);
  // With Z_FINISH and a fixed buffer, anything other than stream end means corrupt data or more
  // output than the buffer holds.
  if (status != Z_STREAM_END) return fail(std::string("image data does not inflate"));
  // A stream that ends after exactly one spare byte, or that ends early, lands here.
  if (produced != expected) return fail(std::string("image data has the wrong size"));
  out.resize(expected);
  return out;
}

}  // namespace

Result<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> file) {
  auto chunks = read_chunks(file);
  if (!chunks) return fail(chunks.error());
  // read_chunks succeeds only after it has pushed IEND, so front() always exists.
  const Chunk& header = chunks->front();
  if (header.type != "IHDR" || header.data.size() != 13) {
    return fail(std::string("the first chunk is not a valid IHDR"));
  }
  RgbaImage image;
  image.width = read_be32(header.data.data());
  image.height = read_be32(header.data.data() + 4);
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    return fail(std::string("unsupported image size"));
  }
  const std::uint8_t* f = header.data.data() + 8;  // depth, colour, compression, filter, interlace
  if (f[0] != 8 || f[1] != 6 || f[2] != 0 || f[3] != 0 || f[4] != 0) {
    return fail(std::string("only 8-bit RGBA PNG without interlacing is supported"));
  }

  std::vector<std::uint8_t> compressed;
  for (std::size_t i = 1; i < chunks->size(); ++i) {
    const Chunk& chunk = (*chunks)[i];
    if (chunk.type == "IDAT") {
      compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
    } else if (chunk.type != "IEND" && (chunk.type[0] & 0x20) == 0) {
      return fail("unsupported critical chunk " + std::string(chunk.type));
    }
  }
  if (compressed.empty()) return fail(std::string("no image data"));

  // A 16x16 image, for example, must inflate to exactly (64 + 1) * 16 = 1040 bytes.
  const std::size_t raw_size = (std::size_t{image.width} * 4 + 1) * image.height;
  auto raw = inflate_exact(compressed, raw_size);
  if (!raw) return fail(raw.error());
  if (auto done = unfilter(*raw, image); !done) return fail(done.error());
  return image;
}

}  // namespace vb::tools
