/*
 * Checks split_command_line on UTF-16 command lines against a table of lines and the arguments
 * each must split into: spaces and tabs separate arguments, quotes group and may be doubled, and
 * backslashes count only before a quote, while argument 0 follows simpler rules.
 */
#include "platform/command_line.hpp"

#include <gtest/gtest.h>

namespace vb::platform {
namespace {

TEST(SplitCommandLine, FollowsTheQuotingAndBackslashRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  };
  // Before a quote, an even run of backslashes is halved and the quote still acts, while an odd
  // run is halved and the quote becomes literal; backslashes elsewhere stay as written, and an
  // unpaired surrogate passes through unchanged.
  const Case cases[] = {
      {u"", {}},
      {u"prog", {u"prog"}},
      {u"prog   ", {u"prog"}},
      {u"\"C:\\Program Files\\a.exe\" \"C:\\Notes\\my note.md\"",
       {u"C:\\Program Files\\a.exe", u"C:\\Notes\\my note.md"}},
      // Argument 0: quotes toggle anywhere, backslashes stay.
      {u"C:\\a\"b c\"\\\"d\" e", {u"C:\\ab c\\d", u"e"}},
      {u"p a\tb  \t c", {u"p", u"a", u"b", u"c"}},
      {u"p \"\"", {u"p", u""}},
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"p \"", {u"p", u""}},
      {u"p \"a b", {u"p", u"a b"}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p \"a\"b\"c d\"", {u"p", u"abc d"}},
      {u"p \"a \"\"\" b", {u"p", u"a \"", u"b"}},
      {u"p a\\", {u"p", u"a\\"}},
      {u"p \\\\\\\\\"", {u"p", u"\\\\"}},
      {u"\"\" x", {u"", u"x"}},
      {u"p \xD800z", {u"p", u"\xD800z"}},
  };
  for (const auto& c : cases) {
    // The line is narrowed one code unit at a time, only to show it in a failure message.
    EXPECT_EQ(split_command_line(c.line), c.args) << std::string(c.line.begin(), c.line.end());
  }
}

}  // namespace
}  // namespace vb::platform
