/*
 * Checks full lowercasing and UTF-8 handling: lowercase_full maps text without language rules and
 * handles the final sigma by looking at its neighbours, is_valid_utf8 accepts only well-formed
 * input, and utf8_lossy replaces each ill-formed part with U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/text_case.hpp"
#include "platform/utf8_text.hpp"

namespace vb::platform {
namespace {

TEST(LowercaseFull, MapsFullyWithoutLanguageRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"ABC-xyz_09.MD", "abc-xyz_09.md"},
      {"Été", "été"},
      {"İstanbul", "i\u0307stanbul"},  // full mapping, no Turkish rule
      {"I", "i"},
      {"ΑΣ", "ας"},        // final after a cased letter
      {"Σ", "σ"},          // nothing cased before it
      {"ΑΣ.md", "ασ.md"},  // a cased letter follows past the case-ignorable dot
      {"ΑΣ.", "ας."},
      {"ΑΣ'Α", "ασ'α"},
      {"ＡＢ", "ａｂ"},
      {"\xFF"
       "A",
       "\uFFFD"
       "a"},
      {"", ""},
  };
  for (const auto& [input, lower] : cases) EXPECT_EQ(lowercase_full(input), lower) << input;
}

TEST(Utf8Text, ValidatesAndReplacesIllFormedSequences) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  // A sequence that starts correctly but is cut short gives one U+FFFD ("a\xE2\x82" becomes "a"
  // plus one). Bytes that cannot belong to any sequence where they stand each give their own.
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
  // Each case checks both calls, so validity and the lossy form must agree on what counts as
  // ill-formed.
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

}  // namespace
}  // namespace vb::platform
