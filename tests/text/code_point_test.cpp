/*
 * Checks append_code_point and next_code_point as a pair, and checks first_code_points. Each
 * encoded length must read back as one code point, and an ill-formed byte reads back as its own
 * byte value, one byte at a time. first_code_points must cut only between whole characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/code_point.hpp"

namespace vb::text {
namespace {

// next_code_point moves i forward itself, so the loop has no increment of its own.
std::vector<char32_t> code_points_of(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
  return out;
}

TEST(CodePoint, EncodesEachLengthAndReadsItBack) {
  // The values sit at each edge between UTF-8 lengths of one, two, three and four bytes, plus zero
  // and the largest code point.
  for (const char32_t cp : {U'\0', U'A', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD',
                            U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    append_code_point(bytes, cp);
    EXPECT_EQ(code_points_of(bytes), std::vector<char32_t>{cp}) << static_cast<unsigned>(cp);
  }
}

TEST(CodePoint, IllFormedBytesReadAsThemselvesOneByOne) {
  struct Case {
    std::string_view text;
    std::vector<char32_t> code_points;
  };
  const Case cases[] = {
      {"\xC3", {0xC3}},                   // cut short at the end
      {"\xE2\x82x", {0xE2, 0x82, U'x'}},  // no continuation where one is due
      {"\xA9\xC3\xA9", {0xA9, 0xE9}},     // a stray continuation, then a whole character
  };
  for (const Case& c : cases) EXPECT_EQ(code_points_of(c.text), c.code_points);
  std::size_t end = 0;
  // At the end of the text it returns 0 and still moves the index forward by one, so a loop like
  // code_points_of ends instead of repeating.
  EXPECT_EQ(next_code_point("", end), 0U);
  EXPECT_EQ(end, 1U);
}

TEST(CodePoint, FirstCodePointsKeepsCharactersWhole) {
  EXPECT_EQ(first_code_points("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(first_code_points("\xF0\x9F\x98\x80!", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(first_code_points("ab", 5), "ab");
  // A count past the number of characters returns the whole text; a count of zero returns an empty
  // string.
  EXPECT_EQ(first_code_points("ab", 0), "");
}

}  // namespace
}  // namespace vb::text
