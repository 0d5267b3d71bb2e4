// The built-in decoder against streams from the system encoder, and against broken streams.

#include "brotli/brotli_decoder.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "page/test_files.hpp"

namespace vb::brotli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer gets slack beyond the encoder's worst-case size, and `size` is updated to the bytes
// actually written. A failed encode is only flagged by `EXPECT`, so the test goes on with whatever
// bytes the encoder wrote.
Bytes compress(const Bytes& input, int quality, int window_bits,
               BrotliEncoderMode mode = BROTLI_MODE_GENERIC) {
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 64);
  std::size_t size = out.size();
  const bool done = BrotliEncoderCompress(quality, window_bits, mode, input.size(), input.data(),
                                          &size, out.data()) == BROTLI_TRUE;
  EXPECT_TRUE(done);
  out.resize(size);
  return out;
}

// English-like prose with markup and capitals, so the encoder reaches for the word dictionary and
// its transforms, context modes and long distances.
Bytes prose(std::size_t size) {
  // The fixed seed makes the text the same on every run. Cutting the text to `size` may split a
  // multi-byte word, which only matters as bytes.
  static const char* const kWords[] = {
      "the",       "of",         "and",    "information", "Search",  "<div class=\"",
      "people",    "THE",        "world",  "ing ",        "which",   "history",
      "com/",      "University", "their",  "Église",      "für",     "𝄞 clef",
      "ñandú",     "𐍈",          "Ωμέγα",  "ÜBER",        "résumé",  "\"> ",
      "time",      "around",     "日本語", "€ 5",         "another", "members",
      "Therefore", "\n\t",       "about",  "language"};
  std::mt19937 random(7);
  std::string text;
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    text += (random() % 5 == 0) ? ". " : " ";
  }
  text.resize(size);
  return test::bytes_of(text);
}

Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

struct Sample {
  std::string name;
  Bytes data;
};

// Byte `i` of `runs` is 'a' for i in 0..299, 900..1199 and so on, and `i % 7` elsewhere. This
// gives long runs broken by short literal stretches.
std::vector<Sample> samples() {
  Bytes runs;  // long repeats and short literal stretches
  for (int i = 0; i < 4000; ++i)
    runs.push_back(static_cast<std::uint8_t>((i / 300) % 3 == 0 ? 'a' : i % 7));
  return {
      {"empty", {}},
      {"one byte", {0x41}},
      {"prose", prose(200000)},
      {"page index.html", test::source_file("page/index.html")},
      {"page main.js", test::source_file("page/main.js")},
      {"page styles.css", test::source_file("page/styles.css")},
      {"random", random_bytes(70000, 1)},
      {"random then prose",
       [] {
         Bytes mixed = random_bytes(5000, 2);
         const Bytes text = prose(30000);
         mixed.insert(mixed.end(), text.begin(), text.end());
         return mixed;
       }()},
      {"runs", runs},
  };
}

// The sanitizers make the decoder many times slower. There each sample meets one setting in
// kSanitizedShare, another share for each sample, so that every quality, window and mode is still
// decoded from some sample and every sample is still decoded at every quality.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VB_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VB_SANITIZED_BUILD)
// Under a sanitizer only one setting in five is encoded and decoded.
constexpr int kSanitizedShare = 5;
#else
constexpr int kSanitizedShare = 1;
#endif

TEST(BrotliDecoder, DecodesWhatTheEncoderWritesAtEveryQualityAndWindow) {
  const std::vector<Sample> all = samples();
  for (std::size_t index = 0; index < all.size(); ++index) {
    const Sample& sample = all[index];
    // Guards against a page file that failed to load, which would otherwise pass as an empty
    // sample.
    ASSERT_FALSE(sample.name.starts_with("page") && sample.data.empty()) << sample.name;
    for (int quality = 0; quality <= 11; ++quality) {
      // Settings run consecutively over the ten window and mode pairs, offset by the sample index.
      // For sample 0 at quality 0 with a share of 5, settings 0 and 5 run: window 10 in generic
      // mode and window 18 in text mode. Every quality keeps two settings per sample under a
      // sanitizer.
      int setting = quality + static_cast<int>(index);
      for (const int window_bits : {10, 16, 18, 22, 24}) {
        for (const auto mode : {BROTLI_MODE_GENERIC, BROTLI_MODE_TEXT}) {
          if (setting++ % kSanitizedShare != 0) continue;
          const Bytes stream = compress(sample.data, quality, window_bits, mode);
          const auto decoded = brotli_decode(stream);
          ASSERT_TRUE(decoded) << sample.name << " q" << quality << " w" << window_bits;
          ASSERT_EQ(*decoded, sample.data) << sample.name << " q" << quality << " w" << window_bits;
        }
      }
    }
  }
}

TEST(BrotliDecoder, RejectsEveryTruncationAndTrailingBytes) {
  for (const Sample& sample : samples()) {
    // Only samples of at most 20000 bytes are cut, which keeps the number of decodes small.
    if (sample.data.size() > 20000) continue;
    for (const int quality : {1, 5, 11}) {
      const Bytes stream = compress(sample.data, quality, 18);
      // Caps the cuts at roughly 300 per stream. A 1000-byte stream gives a stride of 4. The first
      // cut, at 0, is the empty stream.
      const std::size_t stride = stream.size() / 300 + 1;
      for (std::size_t cut = 0; cut < stream.size(); cut += stride) {
        const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(brotli_decode(prefix)) << sample.name << " q" << quality << " cut " << cut;
      }
      Bytes extended = stream;
      // A single zero byte after a complete stream must make decoding fail.
      extended.push_back(0);
      EXPECT_FALSE(brotli_decode(extended)) << sample.name << " q" << quality;
    }
  }
}

TEST(BrotliDecoder, RejectsMalformedHeaders) {
  struct Case {
    std::string name;
    Bytes stream;
  };
  const std::vector<Case> cases = {
      {"no bytes", {}},
      {"reserved window size", {0x11, 0x03}},
      {"non-zero padding after the last block", {0x0e}},
      {"metadata with the reserved bit set", {0x1c, 0x00}},
      {"last block length with a zero top nibble", {0x0a, 0x00, 0x00, 0x00}},
  };
  // Each hand-built stream must be refused.
  for (const Case& c : cases) EXPECT_FALSE(brotli_decode(c.stream)) << c.name;
  // The smallest valid stream: window bit, last, empty.
  EXPECT_EQ(brotli_decode(Bytes{0x06}), Bytes{});
}

TEST(BrotliDecoder, StopsAtTheOutputLimit) {
  const Bytes zeros(100000, 0);
  const Bytes stream = compress(zeros, 9, 22);
  // An output limit equal to the decoded size is accepted, and one byte less is refused.
  EXPECT_EQ(brotli_decode(stream, zeros.size()), zeros);
  EXPECT_FALSE(brotli_decode(stream, zeros.size() - 1));
}

// Corrupted streams must end in a clean answer either way; the sanitizer build checks the reads.
TEST(BrotliDecoder, SurvivesFlippedBits) {
  const Bytes text = prose(3000);
  for (const int quality : {2, 11}) {
    const Bytes stream = compress(text, quality, 16);
    // Seeding with the quality makes the flipped positions repeatable. The test only requires that
    // a stream which still decodes stays within `kBrotliMaxOutput`.
    std::mt19937 random(quality);
    for (int round = 0; round < 500; ++round) {
      Bytes broken = stream;
      broken[random() % broken.size()] ^= static_cast<std::uint8_t>(1U << (random() % 8));
      const auto decoded = brotli_decode(broken);
      if (decoded) {
        EXPECT_LE(decoded->size(), kBrotliMaxOutput);
      }
    }
  }
}

}  // namespace
}  // namespace vb::brotli
