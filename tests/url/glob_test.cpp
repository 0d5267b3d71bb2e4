/*
 * Checks compiled globs against whole labels. The cases cover literal text, "*" and "**" across
 * "/", "?" as one code point, bracket sets with ranges and "!" or "^" negation, and backslash
 * escapes. Each malformed pattern must come back as an error value, and many stars must still
 * settle a miss.
 */
#include <gtest/gtest.h>

#include "url/glob.hpp"

namespace vb::url {
namespace {

struct GlobCase {
  const char* pattern;
  const char* label;
  bool expected;
};

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "any/thing", true},
      {"**", "a/b/c", true},
      {"win-*", "win-1", true},
      {"win-*", "win-", true},
      {"win-*", "wim-1", false},
      {"*-end", "a-b-end", true},
      {"*-end", "a-b-en", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"?", "x", true},
      {"?", "", false},
      {"?", "é", true},
      {"??", "é", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a\\?b", "a?b", true},
      {"a\\?b", "axb", false},
      {"*[0-9]", "web7", true},
      {"*[0-9]", "web", false},
  };
  for (const GlobCase& c : cases) {
    // Every pattern here must compile, and text() must give back the pattern exactly as written.
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.expected) << c.pattern << " vs " << c.label;
    EXPECT_EQ(glob->text(), c.pattern);
  }
}

TEST(Glob, MalformedPatternsAreErrors) {
  for (const char* bad : {"[abc", "[", "[!", "x\\", "[z-a]"}) {
    EXPECT_FALSE(Glob::compile(bad)) << bad;
  }
}

// With no "b" in the input, a matcher that retried every split among nine stars would try very
// many splits; the test itself only checks that the answer is false.
TEST(Glob, ManyStarsStayFast) {
  auto glob = Glob::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob);
  EXPECT_FALSE(glob->matches(std::string(2000, 'a')));
}

}  // namespace
}  // namespace vb::url
