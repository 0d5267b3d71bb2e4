#include <gtest/gtest.h>

#include <string_view>

#include "text/ascii_case.hpp"

namespace vb::text {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"DARK", "dark", true},
      {"", "", true},
      {"dark", "dar", false},
      {"@", "`", false},                // 0x40 and 0x60 are no letters
      {"[", "{", false},                // neither are 0x5B and 0x7B
      {"\xC3\xA9", "\xE3\xA9", false},  // bytes above ASCII stay as they are
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equals_ascii_case_insensitive(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace vb::text
