/*
 * Checks that json_string adds quotes and escapes the quote, backslash and control bytes below
 * 0x20, using short forms where JSON has them. DEL, slash and bytes above ASCII pass through
 * unchanged.
 */
#include "text/json_string.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vb::text {
namespace {

TEST(JsonString, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\x7f\xc3\xa9/", "\"\x7f\xc3\xa9/\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vb::text
