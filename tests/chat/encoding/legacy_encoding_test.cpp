// The legacy decoders against the index files of the web's encoding standard, read where they
// stand beside the project: every pointer of every index, and the standard's error cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chat/encoding/web_encoding.hpp"
#include "encoding_indexes/single_byte_encodings.hpp"
#include "support/byte_text_cases.hpp"
#include "text/code_point.hpp"

namespace vb::chat {
namespace {

const std::string kIndexDir = VB_SOURCE_DIR "/../shared/testdata/encoding-indexes/";

using Index = std::map<std::uint32_t, char32_t>;  // pointer -> code point

// Lines of "pointer <tab> 0xCODE <tab> comment"; "#" starts a comment.
std::optional<Index> read_index(const std::string& name) {
  std::ifstream file(kIndexDir + "index-" + name + ".txt");
  if (!file) return std::nullopt;
  Index index;
  std::string line;
  while (std::getline(file, line)) {
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::uint32_t pointer = 0;
    std::string code;
    if (!(fields >> pointer >> code)) continue;
    index[pointer] = static_cast<char32_t>(std::stoul(code, nullptr, 16));
  }
  return index;
}

#define VB_READ_INDEX_OR_SKIP(var, name)                                                      \
  const auto var = read_index(name);                                                          \
  if (!var) {                                                                                 \
    GTEST_SKIP() << "no " << kIndexDir << "index-" << (name)                                  \
                 << ".txt: the encoding standard's index files (../shared/testdata) are not " \
                    "beside the project";                                                     \
  }

std::string utf8_of(std::initializer_list<char32_t> code_points) {
  std::string out;
  for (const char32_t cp : code_points) text::append_code_point(out, cp);
  return out;
}

// "U+0041 U+FFFD" for messages.
std::string code_points_of(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%sU+%04X", out.empty() ? "" : " ", static_cast<unsigned>(cp));
    out += buf;
    i += n;
  }
  return out;
}

std::string hex_of(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// Checks each (bytes, expected text) and reports at most a few mismatches of one table.
class Mismatches {
 public:
  explicit Mismatches(std::string encoding) : encoding_(std::move(encoding)) {}
  ~Mismatches() {
    EXPECT_EQ(count_, 0) << encoding_ << ": " << count_ << " mismatches, the first:\n" << first_;
  }
  Mismatches(const Mismatches&) = delete;
  Mismatches& operator=(const Mismatches&) = delete;

  void check(const std::string& bytes, const std::string& expected) {
    const std::string got = decode_web_text(bytes, encoding_);
    if (got == expected) return;
    if (++count_ <= 8) {
      first_ += "  " + hex_of(bytes) + ": " + code_points_of(got) + ", expected " +
                code_points_of(expected) + "\n";
    }
  }

 private:
  std::string encoding_;
  int count_ = 0;
  std::string first_;
};

using test_support::kFffd;

TEST(LegacyEncoding, SingleByteDecodersFollowEveryPointerOfTheirIndex) {
  std::vector<std::pair<const char*, const char*>> encodings;  // index, encoding
  for (const auto& encoding : encoding_indexes::kSingleByteEncodings) {
    encodings.emplace_back(encoding.index, encoding.name);
  }
  encodings.emplace_back("iso-8859-8", "ISO-8859-8-I");  // a label of its own, the same index
  for (const auto& [file, encoding] : encodings) {
    VB_READ_INDEX_OR_SKIP(index, file);
    Mismatches table(encoding);
    for (unsigned byte = 0; byte < 0x100; ++byte) {
      const auto found = index->find(byte - 0x80);
      const char32_t expected = byte < 0x80 ? byte : found != index->end() ? found->second : 0xFFFD;
      table.check(std::string(1, static_cast<char>(byte)), utf8_of({expected}));
    }
  }
}

// The two bytes of a two-byte pointer: lead = pointer / `row` + `lead_base`; the trail offset
// skips `gap_at` by `gap`.
std::string pointer_bytes(std::uint32_t pointer, std::uint32_t row, unsigned lead_base,
                          unsigned trail_base, unsigned gap_at, unsigned gap) {
  const unsigned lead = pointer / row + lead_base;
  unsigned trail = pointer % row;
  trail += trail < gap_at ? trail_base : trail_base + gap;
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string expected_of(const Index& index, std::uint32_t pointer) {
  const auto found = index.find(pointer);
  return found == index.end() ? std::string() : utf8_of({found->second});
}

// A two-byte sequence the index has no code point for: U+FFFD, and an ASCII trail is read
// again on its own.
std::string unmapped(const std::string& bytes) {
  const auto trail = static_cast<unsigned char>(bytes[1]);
  return trail < 0x80 ? kFffd + bytes.substr(1) : kFffd;
}

TEST(LegacyEncoding, GbDecodersFollowEveryPointerAndRange) {
  VB_READ_INDEX_OR_SKIP(index, "gb18030");
  VB_READ_INDEX_OR_SKIP(ranges, "gb18030-ranges");
  for (const char* encoding : {"GBK", "gb18030"}) {
    Mismatches table(encoding);
    for (std::uint32_t pointer = 0; pointer < 126 * 190; ++pointer) {
      const std::string bytes = pointer_bytes(pointer, 190, 0x81, 0x40, 0x3F, 1);
      const std::string expected = expected_of(*index, pointer);
      table.check(bytes, expected.empty() ? unmapped(bytes) : expected);
    }
    // Four-byte pointers: each range's first and last, and the ends of the whole space.
    const auto ranges_code_point = [&](std::uint32_t pointer) -> std::optional<char32_t> {
      if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
      if (pointer >= 189000) return static_cast<char32_t>(0x10000 + pointer - 189000);
      if (pointer == 7457) return 0xE7C7;
      auto at = ranges->upper_bound(pointer);
      --at;
      return static_cast<char32_t>(at->second + (pointer - at->first));
    };
    std::vector<std::uint32_t> pointers = {39419, 39420, 188999, 189000, 1237575, 1237576, 7457};
    for (const auto& [pointer, code_point] : *ranges) {
      pointers.push_back(pointer);
      if (pointer > 0) pointers.push_back(pointer - 1);
    }
    for (const std::uint32_t pointer : pointers) {
      const std::string bytes = {static_cast<char>(pointer / 12600 + 0x81),
                                 static_cast<char>(pointer % 12600 / 1260 + 0x30),
                                 static_cast<char>(pointer % 1260 / 10 + 0x81),
                                 static_cast<char>(pointer % 10 + 0x30)};
      if (static_cast<unsigned char>(bytes[0]) > 0xFE) continue;
      const auto code_point = ranges_code_point(pointer);
      table.check(bytes, code_point ? utf8_of({*code_point}) : kFffd);
    }
    const std::pair<std::string, std::string> errors[] = {
        {"\x80", "\xE2\x82\xAC"},
        {"\xFF", kFffd},
        {"\x81", kFffd},
        {"\x81\x7F", kFffd + "\x7F"},
        {"\x81\x30", kFffd},
        {"\x81\x30\x81", kFffd},
        {"\x81\x30\x20", kFffd + "0 "},
        {"\x81\x30\x81\x20", kFffd + "0" + kFffd + " "},
        {"a\x81\xFFz", "a" + kFffd + "z"},
    };
    for (const auto& [bytes, expected] : errors) table.check(bytes, expected);
  }
}

TEST(LegacyEncoding, Big5FollowsEveryPointerWithItsHongKongPart) {
  VB_READ_INDEX_OR_SKIP(index, "big5");
  Mismatches table("Big5");
  for (std::uint32_t pointer = 0; pointer < 126 * 157; ++pointer) {
    const std::string bytes = pointer_bytes(pointer, 157, 0x81, 0x40, 0x3F, 0x22);
    std::string expected = expected_of(*index, pointer);
    if (pointer == 1133) expected = utf8_of({0x00CA, 0x0304});
    if (pointer == 1135) expected = utf8_of({0x00CA, 0x030C});
    if (pointer == 1164) expected = utf8_of({0x00EA, 0x0304});
    if (pointer == 1166) expected = utf8_of({0x00EA, 0x030C});
    table.check(bytes, expected.empty() ? unmapped(bytes) : expected);
  }
  const std::pair<std::string, std::string> errors[] = {
      {"\x80", kFffd},
      {"\xFF", kFffd},
      {"\x81", kFffd},
      {"\xA1\x20", kFffd + " "},
      {"\xA1\x7F", kFffd + "\x7F"},
      {"\xA1\xFF", kFffd},
  };
  for (const auto& [bytes, expected] : errors) table.check(bytes, expected);
}

TEST(LegacyEncoding, EucKrFollowsEveryPointer) {
  VB_READ_INDEX_OR_SKIP(index, "euc-kr");
  Mismatches table("EUC-KR");
  for (std::uint32_t pointer = 0; pointer < 126 * 190; ++pointer) {
    const std::string bytes = pointer_bytes(pointer, 190, 0x81, 0x41, 190, 0);
    const std::string expected = expected_of(*index, pointer);
    table.check(bytes, expected.empty() ? unmapped(bytes) : expected);
  }
  const std::pair<std::string, std::string> errors[] = {
      {"\x80", kFffd},           {"\xFF", kFffd},     {"\x81", kFffd},
      {"\x81\x40", kFffd + "@"}, {"\xB0\xFF", kFffd},
  };
  for (const auto& [bytes, expected] : errors) table.check(bytes, expected);
}

TEST(LegacyEncoding, JapaneseDecodersFollowEveryPointer) {
  VB_READ_INDEX_OR_SKIP(jis0208, "jis0208");
  VB_READ_INDEX_OR_SKIP(jis0212, "jis0212");
  {
    Mismatches table("EUC-JP");
    for (std::uint32_t pointer = 0; pointer < 94 * 94; ++pointer) {
      const std::string bytes = pointer_bytes(pointer, 94, 0xA1, 0xA1, 94, 0);
      const std::string expected = expected_of(*jis0208, pointer);
      table.check(bytes, expected.empty() ? kFffd : expected);
      const std::string expected_0212 = expected_of(*jis0212, pointer);
      table.check("\x8F" + bytes, expected_0212.empty() ? kFffd : expected_0212);
    }
    for (unsigned byte = 0xA1; byte <= 0xDF; ++byte) {
      table.check(std::string{'\x8E', static_cast<char>(byte)}, utf8_of({0xFF61 + byte - 0xA1}));
    }
    const std::pair<std::string, std::string> errors[] = {
        {"\x80", kFffd},     {"\xFF", kFffd},
        {"\xA1", kFffd},     {"\xA1\x20", kFffd + " "},
        {"\x8E\xE0", kFffd}, {"\x8E\x41", kFffd + "A"},
        {"\x8F\xA1", kFffd}, {"\x8F\xA1\x41", kFffd + "A"},
    };
    for (const auto& [bytes, expected] : errors) table.check(bytes, expected);
  }
  {
    Mismatches table("Shift_JIS");
    for (std::uint32_t pointer = 0; pointer < 60 * 188; ++pointer) {
      const unsigned lead = pointer / 188;
      const std::string bytes =
          pointer_bytes(pointer, 188, lead < 0x1F ? 0x81 : 0xC1, 0x40, 0x3F, 1);
      std::string expected = expected_of(*jis0208, pointer);
      if (pointer >= 8836 && pointer <= 10715) expected = utf8_of({0xE000 + pointer - 8836});
      table.check(bytes, expected.empty() ? unmapped(bytes) : expected);
    }
    for (unsigned byte = 0xA1; byte <= 0xDF; ++byte) {
      table.check(std::string(1, static_cast<char>(byte)), utf8_of({0xFF61 + byte - 0xA1}));
    }
    const std::pair<std::string, std::string> errors[] = {
        {"\x80", "\xC2\x80"}, {"\xA0", kFffd},           {"\xFD", kFffd},
        {"\x81", kFffd},      {"\x81\x20", kFffd + " "}, {"\x81\x7F", kFffd + "\x7F"},
        {"\x81\xFD", kFffd},
    };
    for (const auto& [bytes, expected] : errors) table.check(bytes, expected);
  }
  {
    Mismatches table("ISO-2022-JP");
    for (std::uint32_t pointer = 0; pointer < 94 * 94; ++pointer) {
      const std::string bytes = "\x1B$B" + pointer_bytes(pointer, 94, 0x21, 0x21, 94, 0) + "\x1B(B";
      const std::string expected = expected_of(*jis0208, pointer);
      table.check(bytes, expected.empty() ? kFffd : expected);
    }
    const std::pair<std::string, std::string> errors[] = {
        {"a\x1B(Jb\\~", "ab\xC2\xA5\xE2\x80\xBE"},
        {"\x1B(I!_\x1B(B", "\xEF\xBD\xA1\xEF\xBE\x9F"},
        {"\x1B$@!!\x1B(B", "\xE3\x80\x80"},
        {"\x80", kFffd},
        {"\x0E", kFffd},
        {"\x1B", kFffd},
        {"\x1B$", kFffd + "$"},
        {"\x1B(X", kFffd + "(X"},
        {"\x1B$B\x1B(B", kFffd},
        {"\x1B$B!", kFffd},
    };
    for (const auto& [bytes, expected] : errors) table.check(bytes, expected);
  }
}

}  // namespace
}  // namespace vb::chat
