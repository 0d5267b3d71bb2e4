/*
 * Tests UTF-8 validation and repair across implementations that must agree. These are
 * is_valid_utf8, the lane-wise is_valid_utf8_in_lanes, the streaming Utf8Checker in each form the
 * machine supports, and utf8_lossy, which is compared with the byte-at-a-time reference repair.
 * One test places sequences at every offset around 16, 32 and 64-byte block edges, whole and fed
 * in pieces. Another checks every pair of bytes against the lead-byte rules. Fixed tables pin down
 * how many replacements each ill-formed input yields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/byte_text_cases.hpp"
#include "support/utf8_lossy_oracle.hpp"
#include "text/utf8_check.hpp"
#include "text/utf8_lossy.hpp"

namespace vb::text {
namespace {

using test_support::BytesCase;
using test_support::kFffd;
using test_support::times;

// Each row checks validity and the repaired text together. A sequence whose second byte is already
// out of range gets one replacement per byte, while a well-begun sequence that is cut short gets a
// single one.
TEST(Utf8Text, ValidatesAndReplacesIllFormedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii text longer than eight", true, "plain ascii text longer than eight"},
      {"é😀\xEF\xBB\xBF", true, "é😀\xEF\xBB\xBF"},
      {"\xC0\x80", false, "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a\xE2\x82", false, "a\uFFFD"},
      {"\xE2\x82z", false, "\uFFFDz"},
      {"\xF0\x9F\x98", false, "\uFFFD"},
      {"\x80", false, "\uFFFD"},
      {"12345678\xFF", false, "12345678\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

// The block-wise checks look at 16, 32 and 64 bytes at a time and carry the bytes before each
// block: every sequence is tried at each place around those edges, whole and fed in pieces.
TEST(Utf8Text, BlockFormsAgreeWithTheByteWiseCheckAtEveryBlockEdge) {
  const std::string sequences[] = {
      "\xC3\xA9",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80",
      "\xED\x9F\xBF",
      "\xEE\x80\x80",
      "\xF4\x8F\xBF\xBF",
      "\xE0\xA0\x80",
      "\xF0\x90\x80\x80",
      "\xC0\x80",
      "\xC1\xBF",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xFF",
      "\x80",
      "\xBF\xBF",
      "\xC3",
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\xC3\xA9\xA9",
      "\xE2\xC3\xA9",
      "\xF0\x9F\x98\x80\x80",
  };
  std::vector<Utf8Form> forms;
  // Only forms that utf8_form_available reports for this machine are tried, so the test runs on
  // processors without every instruction set.
  for (Utf8Form form : {Utf8Form::table, Utf8Form::sse2, Utf8Form::avx2}) {
    if (utf8_form_available(form)) forms.push_back(form);
  }
  for (const std::string& sequence : sequences) {
    // Offsets 0 to 139 go past two 64-byte blocks, so each sequence starts before, on and after
    // every 16, 32 and 64-byte edge.
    for (std::size_t at = 0; at < 140; ++at) {
      for (const std::string& tail :
           {std::string(), std::string("z"), std::string(70, 'z'), std::string("\xC3\xA9")}) {
        const std::string text = std::string(at, 'a') + sequence + tail;
        // The lane-wise result is the reference that every other check in this loop must match.
        const bool valid = is_valid_utf8_in_lanes(text);
        EXPECT_EQ(is_valid_utf8(text), valid) << at << " " << text;
        EXPECT_EQ(utf8_lossy(text), test::utf8_lossy_byte_at_a_time(text)) << at;
        for (Utf8Form form : forms) {
          Utf8Checker whole(form);
          whole.feed(text);
          EXPECT_EQ(whole.finish(), valid) << static_cast<int>(form) << " at " << at;
          // Pieces that cut the sequence itself.
          Utf8Checker pieces(form);
          // Cutting one byte past the offset splits the sequence after its first byte, and the
          // next piece is one byte long. A checker must therefore carry an unfinished sequence
          // across two feed calls.
          const std::size_t cut = at + 1;
          pieces.feed(std::string_view(text).substr(0, std::min(cut, text.size())));
          if (cut < text.size()) pieces.feed(std::string_view(text).substr(cut, 1));
          if (cut + 1 < text.size()) pieces.feed(std::string_view(text).substr(cut + 1));
          EXPECT_EQ(pieces.finish(), valid) << static_cast<int>(form) << " in pieces at " << at;
        }
      }
    }
  }
}

// Expected results come from the rules alone. An ASCII first byte needs an ASCII second byte. C2
// to DF need one continuation byte in 80 to BF. Every other first byte makes this three-byte text
// invalid, either because it can never start a sequence or because it needs more bytes than
// remain.
TEST(Utf8Text, ByteWiseCheckFollowsTheRulesForEveryPairOfBytes) {
  // Two bytes after an ASCII start: the first decides how many continuation bytes are due and,
  // for E0, ED, F0 and F4, which second bytes are allowed.
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string text = {'a', static_cast<char>(first), static_cast<char>(second)};
      const bool cont = second >= 0x80 && second <= 0xBF;
      bool valid = false;
      if (first < 0x80) {
        valid = second < 0x80;
      } else if (first >= 0xC2 && first <= 0xDF) {
        valid = cont;
      }
      EXPECT_EQ(is_valid_utf8(text), valid) << first << " " << second;
      // ASCII 'b' never completes an unfinished sequence, so padding keeps the expected result and
      // moves the check onto the block-wise paths.
      const std::string longer = text + std::string(64, 'b');
      EXPECT_EQ(is_valid_utf8(longer), valid) << first << " " << second;
    }
  }
  // These rows test the narrowed second-byte ranges after E0, ED, F0 and F4, one row inside and
  // one just outside each bound, plus a five-byte form that is always refused.
  const std::pair<std::string, bool> three_and_four[] = {
      {"\xE0\xA0\x80", true},      {"\xE0\x9F\xBF", false},         {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},     {"\xEF\xBF\xBF", true},          {"\xF0\x90\x80\x80", true},
      {"\xF0\x8F\xBF\xBF", false}, {"\xF4\x8F\xBF\xBF", true},      {"\xF4\x90\x80\x80", false},
      {"\xF3\xBF\xBF\xBF", true},  {"\xF8\x88\x80\x80\x80", false},
  };
  for (const auto& [sequence, valid] : three_and_four) {
    // Padded to 64 extra bytes for the block-wise path; the lane-wise check is given the bare
    // sequence.
    EXPECT_EQ(is_valid_utf8(sequence + std::string(64, 'b')), valid) << sequence;
    EXPECT_EQ(is_valid_utf8_in_lanes(sequence), valid) << sequence;
  }
}

// With a lead that needs three continuation bytes but gets two and then 'z', the three bytes form
// one maximal subpart and become one replacement. In the last row, the cut-short first pair
// becomes one replacement and the whole sequence after it is kept.
TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const BytesCase cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC3", kFffd},
      {"\xA9", kFffd},
      {"\xE2\x82", kFffd},
      {"\xF0\x9F\x98", kFffd},
      {"a\xF1\x80\x80z", "a" + kFffd + "z"},
      {"\xED\xA0\x80", times(kFffd, 3)},
      {"\xF4\x90\x80\x80", times(kFffd, 4)},
      {"\xC0\xAF", times(kFffd, 2)},
      {"\xE0\x80\x80", times(kFffd, 3)},
      {"\xFF\xFE", times(kFffd, 2)},
      {"\xE2\x82\xE2\x82\xAC", kFffd + "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace vb::text
