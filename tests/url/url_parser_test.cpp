// The parser's rules that moved with the standard, on inputs of our own: ASCII domains are
// only lower-cased, "^" is encoded in paths, and a space right before "?" or "#" in an opaque
// path is kept as "%20".

#include <gtest/gtest.h>

#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace vb::url {
namespace {

TEST(UrlParser, CurrentRules) {
  struct Case {
    const char* input;
    const char* href;  // nullptr: the input must fail
  };
  const Case cases[] = {
      // "xn--" labels of an ASCII domain are not decoded, so an invalid one still parses.
      {"https://Notes.XN--Zz9Q/a", "https://notes.xn--zz9q/a"},
      {"wss://xn--.xn--/", "wss://xn--.xn--/"},
      {"file://XN--a/p", "file://xn--a/p"},
      {"https://a%25b.xn--q/", nullptr},  // '%' after decoding is still forbidden
      {"https://b\xC3\xBC"
       "cher.de/",
       "https://xn--bcher-kva.de/"},  // non-ASCII: IDNA
      // "^" joins the path set; elsewhere it stays as it was.
      {"https://h/a^b?c^d#e^f", "https://h/a%5Eb?c^d#e^f"},
      {"foo://h/^", "foo://h/%5E"},
      // Opaque paths: only the space that ends up last before "?" or "#" is written "%20".
      {"mailto:a b ?s", "mailto:a b%20?s"},
      {"mailto:a  #f", "mailto:a %20#f"},
      {"mailto:a b", "mailto:a b"},
      {"mailto:a ?b c", "mailto:a%20?b%20c"},
      // Bytes that are no UTF-8 read as U+FFFD, one per maximal ill-formed part, as the decoder
      // of the encoding standard reads them.
      {"https://h/\xF0\x9F\x98?\xE2\x82", "https://h/%EF%BF%BD?%EF%BF%BD"},
      {"https://h/\xC0\xAF", "https://h/%EF%BF%BD%EF%BF%BD"},
  };
  for (const Case& c : cases) {
    auto url = parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << c.input << " parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

// Pattern hostnames go through the host rules of a special URL.
TEST(UrlParser, PatternHostnamesUseTheSpecialHostParser) {
  UrlPatternInit percent;
  percent.hostname = "a%zz";
  EXPECT_FALSE(UrlPattern::compile(percent)) << "'%' is a forbidden domain code point";
  UrlPatternInit backslash;
  backslash.hostname = "host\\\\rest";  // an escaped backslash: it ends the host
  auto compiled = UrlPattern::compile(backslash);
  ASSERT_TRUE(compiled) << compiled.error();
  EXPECT_EQ(compiled->component("hostname"), "host");
  UrlPatternInit upper;
  upper.hostname = "Api.XN--Zz9Q";
  compiled = UrlPattern::compile(upper);
  ASSERT_TRUE(compiled) << compiled.error();
  EXPECT_EQ(compiled->component("hostname"), "api.xn--zz9q");
}

}  // namespace
}  // namespace vb::url
