// The access tables' use of URL patterns, and compile errors.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "url/url_pattern.hpp"

namespace vb::url {
namespace {

// One access-table check: pattern text, URL text, and whether they should match.
struct MatchCase {
  const char* pattern;
  const char* url;
  bool expected;
};

// Test names from the case's text: printed as raw bytes they would hold the padding's garbage
// and change from one listing to the next.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.pattern << " vs " << c.url;
}

// Each MatchCase becomes its own named test through the PrintTo above.
class WildcardDefaults : public testing::TestWithParam<MatchCase> {};

// Both matches() overloads must give the same answer. URL text that does not parse, such as "not a
// url", is checked only through the string form, which must report no match.
TEST_P(WildcardDefaults, MatchesAsTheAccessTableExpects) {
  const MatchCase& c = GetParam();
  auto pattern = UrlPattern::compile_with_wildcard_defaults(c.pattern);
  ASSERT_TRUE(pattern) << pattern.error();
  EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.expected) << c.pattern << " vs " << c.url;
  if (auto url = parse(c.url)) {
    EXPECT_EQ(pattern->matches(*url), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardDefaults,
    testing::Values(
        MatchCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8080/", true},
        MatchCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8080", true},
        MatchCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8080/deep/path?q=1#frag", true},
        MatchCase{"http://127.0.0.1:8080/*", "http://user:pw@127.0.0.1:8080/x", true},
        MatchCase{"http://127.0.0.1:8080/*", "https://127.0.0.1:8080/", false},
        MatchCase{"http://127.0.0.1:8080/*", "http://127.0.0.1:8081/", false},
        MatchCase{"http://127.0.0.1:8080/*", "http://127.0.0.1/", false},
        MatchCase{"http://127.0.0.1:8080/*", "http://localhost:8080/", false},
        MatchCase{"http://127.0.0.1:8080/*", "ws://127.0.0.1:8080/", false},
        MatchCase{"http://127.0.0.1:8080/*", "not a url", false},
        // Hosts are compared after parsing: number forms of the same address match.
        MatchCase{"http://127.0.0.1:8080/*", "http://2130706433:8080/", true},
        MatchCase{"https://notes.zelvanto.com/*", "https://notes.zelvanto.com/editor/", true},
        MatchCase{"https://notes.zelvanto.com/*", "https://NOTES.zelvanto.com/a?b#c", true},
        MatchCase{"https://notes.zelvanto.com/*", "https://notes.zelvanto.com:443/", true},
        MatchCase{"https://notes.zelvanto.com/*", "http://notes.zelvanto.com/", false},
        MatchCase{"https://notes.zelvanto.com/*", "https://notes.zelvanto.com:8443/", false},
        MatchCase{"https://notes.zelvanto.com/*", "https://evil.notes.zelvanto.com/", false},
        MatchCase{"https://notes.zelvanto.com/*", "https://notes.zelvanto.com.evil/", false},
        // "/" becomes "*" as well; an explicit path stays as written.
        MatchCase{"https://example.com/", "https://example.com/any/path", true},
        MatchCase{"https://example.com/app/*", "https://example.com/app/x", true},
        MatchCase{"https://example.com/app/*", "https://example.com/other", false},
        MatchCase{"https://example.com/a?q=1", "https://example.com/a?q=2", false},
        MatchCase{"https://example.com/a?q=1", "https://example.com/a?q=1#x", true}));

TEST(UrlPattern, GroupsAndModifiers) {
  struct Case {
    const char* pattern;
    const char* url;
    const char* group;
    std::optional<std::string> value;  // nullopt: the group took no part; "<none>": no match
  };
  const Case cases[] = {
      {"https://e.com/users/:id", "https://e.com/users/42", "id", "42"},
      {"https://e.com/users/:id", "https://e.com/users/42/x", "id", "<none>"},
      {"https://e.com/files/*", "https://e.com/files/a/b/c", "0", "a/b/c"},
      {"https://e.com/a/:opt?", "https://e.com/a", "opt", std::nullopt},
      {"https://e.com/a/:opt?", "https://e.com/a/x", "opt", "x"},
      {"https://e.com/a/:rest+", "https://e.com/a/x/y", "rest", "x/y"},
      {"https://e.com/a/:rest+", "https://e.com/a", "rest", "<none>"},
      {"https://e.com/a/:rest*", "https://e.com/a", "rest", std::nullopt},
      {"https://e.com/{v:ver.}?x", "https://e.com/v1.x", "ver", "1"},
      {"https://e.com/{v:ver.}?x", "https://e.com/x", "ver", std::nullopt},
      {"https://:sub.e.com/", "https://api.e.com/", "sub", "api"},
      {"https://e.com/\\:lit", "https://e.com/:lit", nullptr, {}},
      {"https://e.com/\\:lit", "https://e.com/x", nullptr, "<none>"},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    auto result = pattern->exec(c.url);
    if (c.value == "<none>") {
      EXPECT_FALSE(result) << c.pattern << " vs " << c.url;
      EXPECT_FALSE(pattern->matches(std::string_view(c.url)));
      continue;
    }
    ASSERT_TRUE(result) << c.pattern << " vs " << c.url;
    EXPECT_TRUE(pattern->matches(std::string_view(c.url)));
    // A null group name means only that the URL matches is checked, as for the escaped ":lit",
    // which has no group.
    if (c.group == nullptr) continue;
    bool found = false;
    for (const auto& component : result->components) {
      for (const auto& [name, value] : component.groups) {
        // Components left to their defaults also bind group "0", often to empty input. Skipping
        // components with empty input keeps those groups from being compared with the case's
        // value.
        if (name == c.group && component.input != "") {
          found = true;
          EXPECT_EQ(value, c.value) << c.pattern << " vs " << c.url;
        }
      }
    }
    // The named group must appear in some component with non-empty input.
    EXPECT_TRUE(found) << c.pattern;
  }
}

// Every text must fail under both compile forms, so the wildcard defaults never rescue a malformed
// pattern.
TEST(UrlPattern, BadPatternsAreErrorValues) {
  const char* bad[] = {
      "https://e.com/(\\d+)",     // regular-expression group: refused
      "https://e.com/:id(\\d+)",  // likewise after a name
      "https://e.com/{unclosed",  // group without '}'
      "https://e.com/:a/:a",      // duplicate name
      "https://e.com/a\\",        // trailing backslash
      "/relative/without/base",   // no protocol and no base URL
      "https://bad host/",        // forbidden host code point
      "https://e.com:99999/",     // port out of range
      "(",                        // lone parenthesis
  };
  for (const char* text : bad) {
    auto pattern = UrlPattern::compile(text);
    EXPECT_FALSE(pattern) << text << " compiled";
    EXPECT_FALSE(UrlPattern::compile_with_wildcard_defaults(text)) << text;
  }
  // The refusal of a regular-expression group is told apart from other errors by
  // kRegexpGroupsRefused appearing in the message.
  auto refused = UrlPattern::compile("https://e.com/(\\d+)");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(kRegexpGroupsRefused), std::string::npos);
}

// Shows the text of each component after compiling with the wildcard defaults.
TEST(UrlPattern, ComponentsShowTheDefaults) {
  auto pattern = UrlPattern::compile_with_wildcard_defaults("http://127.0.0.1:8080/*");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->component("protocol"), "http");
  // Components the text leaves out, such as username here, come out as "*".
  EXPECT_EQ(pattern->component("username"), "*");
  EXPECT_EQ(pattern->component("hostname"), "127.0.0.1");
  EXPECT_EQ(pattern->component("port"), "8080");
  EXPECT_EQ(pattern->component("pathname"), "/*");
  EXPECT_EQ(pattern->component("search"), "*");
  EXPECT_EQ(pattern->component("hash"), "*");
  // The defaults fill what the text leaves empty: "/" and the empty "?" and "#" match nothing
  // else as written, and everything once defaulted.
  auto plain = UrlPattern::compile("https://e.com/?#");
  auto defaulted = UrlPattern::compile_with_wildcard_defaults("https://e.com/?#");
  ASSERT_TRUE(plain && defaulted);
  EXPECT_EQ(plain->component("pathname"), "/");
  EXPECT_EQ(plain->component("search"), "");
  EXPECT_EQ(plain->component("hash"), "");
  EXPECT_FALSE(plain->matches(std::string_view("https://e.com/a?q=1#f")));
  EXPECT_EQ(defaulted->component("pathname"), "*");
  EXPECT_EQ(defaulted->component("search"), "*");
  EXPECT_EQ(defaulted->component("hash"), "*");
  EXPECT_TRUE(defaulted->matches(std::string_view("https://e.com/a?q=1#f")));
}

// Groups of every part shape, on paths longer than a machine word of positions: each group as
// (offset, length) in the path, or nullopt when it took no part.
TEST(UrlPattern, GroupsOnLongPaths) {
  // Runs of 70 put positions past 64. Example: in "/{:x/}+:y" against "/"+a+"/"+b+"/c", x spans
  // offsets 1 to 141, both runs and the slash between them but not the last slash, and y is the
  // "c" at 143.
  const std::string a(70, 'a');
  const std::string b(70, 'b');
  using Span = std::optional<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char* pattern;
    std::string path;
    std::vector<Span> groups;
  };
  // "/(.*)?" is one regular-expression form that must compile. In "/{a}*:x" against 70 "a"s, the
  // repeat takes 69 and leaves the last "a" at offset 70 for x, which needs at least one
  // character.
  const Case cases[] = {
      {"/{:x/}+:y", "/" + a + "/" + b + "/c", {{{1, 141}}, {{143, 1}}}},
      {"/{:x/}*end", "/" + a + "/end", {{{1, 70}}}},
      {"/{:x/}*end", "/end", {std::nullopt}},
      {"/:x?/:y", "/" + a, {std::nullopt, {{1, 70}}}},
      {"/:x?/:y", "/" + a + "/" + b, {{{1, 70}}, {{72, 70}}}},
      {"/(.*)?/:y", "//" + b, {{{1, 0}}, {{2, 70}}}},
      {"/{a}+:x", "/aaaa" + b, {{{5, 70}}}},
      {"/{a}*:x", "/" + a, {{{70, 1}}}},
      {"/:x*", "/" + a + "/" + b, {{{1, 141}}}},
      {"/:x+/z", "/" + a + "/" + b + "/z", {{{1, 141}}}},
      {"/*/:x/*", "/" + a + "/" + b + "/" + a, {{{1, 70}}, {{72, 70}}, {{143, 70}}}},
      {"/{-*-}?/:x", "/-" + a + "-/" + b, {{{2, 70}}, {{74, 70}}}},
      {"/{:x.}+:y", "/a.b.c" + a, {{{1, 3}}, {{5, 71}}}},
  };
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile(std::string("https://e.com") + c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    const std::string url = "https://e.com" + c.path;
    auto result = pattern->exec(url);
    ASSERT_TRUE(result) << c.pattern;
    EXPECT_TRUE(pattern->matches(std::string_view(url))) << c.pattern;
    // The pathname's groups sit at index 5, in the order they appear in the pattern.
    const auto& groups = result->components[5].groups;
    ASSERT_EQ(groups.size(), c.groups.size()) << c.pattern;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      std::optional<std::string> expected;
      // A nullopt span expects the group to have taken no part, so expected stays nullopt.
      if (c.groups[g]) expected = c.path.substr(c.groups[g]->first, c.groups[g]->second);
      EXPECT_EQ(groups[g].second, expected) << c.pattern << " group " << g;
    }
  }
}

// Ill-formed UTF-8 (here an overlong backslash at the end, found by fuzzing) must not read
// past the text.
TEST(UrlPattern, IllFormedUtf8IsHandled) {
  // Compiling is only required to return without reading past the text; whether it succeeds is not
  // checked.
  const std::string overlong_backslash = "G:\xbf#\x9c\xc1\x9c";
  (void)UrlPattern::compile(overlong_backslash, "https://e.com/");
  (void)UrlPattern::compile_with_wildcard_defaults("https://e.com/\xc1\x9c");
  // A host byte that can begin no UTF-8 sequence makes parse fail instead of giving a URL.
  EXPECT_FALSE(parse("https://\xff/").has_value());
}

// Matching stays linear: many optional groups against a long non-matching path.
TEST(UrlPattern, NoExponentialBacktracking) {
  std::string text = "https://e.com/";
  for (int i = 0; i < 30; ++i) text += "{:g" + std::to_string(i) + "}?";
  text += "/end";
  auto pattern = UrlPattern::compile(text);
  ASSERT_TRUE(pattern) << pattern.error();
  // The trailing "/nope" ensures that no way of sharing the 400 "a"s among the groups can reach
  // "/end".
  const std::string url = "https://e.com/" + std::string(400, 'a') + "/nope";
  EXPECT_FALSE(pattern->matches(std::string_view(url)));
}

}  // namespace
}  // namespace vb::url
