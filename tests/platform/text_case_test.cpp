#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/text_case.hpp"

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

}  // namespace
}  // namespace vb::platform
