/*
 * Checks that trimming strips white-space characters, one-byte and multi-byte UTF-8 alike, from
 * both ends only. Interior spaces and characters outside the white-space set stay, and input made
 * only of white space becomes the empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/white_space.hpp"

namespace vb::text {
namespace {

struct BytesCase {
  std::string input;
  std::string expected;
};

TEST(UnicodeWhiteSpace, TrimRemovesWhiteSpaceOnly) {
  const BytesCase cases[] = {
      {" \t\r\n\v\fx y\r", "x y"},
      {"\xC2\xA0\xC2\x85x\xE1\x9A\x80", "x"},
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
       "x"},
      {"\x1Cx\x1F", "\x1Cx\x1F"},          // information separators stay
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is no white space
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace vb::text
