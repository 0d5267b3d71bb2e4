/*
 * Checks parse_semver against two tables: version texts it must accept, with the fields each one
 * yields, and texts it must refuse with a non-empty error. Every accepted text must also come back
 * unchanged from semver_text, so parsing and writing out agree on all the valid forms listed.
 */
#include "shell/settings/semver.hpp"

#include <gtest/gtest.h>

namespace vb::shell {
namespace {

// One accepted text paired with the five fields the parse must produce: three numbers, then the
// pre-release and build parts, which are empty when absent.
struct ValidCase {
  std::string_view text;
  SemVer expected;
};

TEST(SemVer, ParsesValidVersions) {
  // The last row is 2^64 - 1, the largest value a 64-bit unsigned number holds; the refusal table
  // has the next value up, so the numeric parts must detect overflow rather than wrap.
  const ValidCase cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-00a.0", {1, 0, 0, "00a.0", ""}},  // alphanumeric, so leading zeros are fine
      {"1.0.0+001", {1, 0, 0, "", "001"}},      // build metadata may have leading zeros
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_semver(c.text);
    // ASSERT rather than EXPECT stops this test at the first refusal, so *parsed below is never
    // read from a failed result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
    // The text form is the one parsed: every valid version is written back as it was read.
    EXPECT_EQ(semver_text(*parsed), c.text);
  }
}

// The refusals cover leading zeros in numeric parts and numeric pre-release identifiers, empty
// parts or identifiers, missing or extra numbers, stray signs, spaces and prefixes, characters
// such as '_', bytes above ASCII, an embedded NUL, and one number past the 64-bit range.
TEST(SemVer, RefusesInvalidVersions) {
  using namespace std::string_view_literals;
  // The case with the NUL uses an sv literal because a plain literal converted to string_view
  // stops at the NUL, which would leave the valid text "1.2.3+a".
  const std::string_view cases[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "01.1.1",
      "1.01.1",
      "1.1.01",
      "00.1.0",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-01",
      "1.2.3-a.01",
      "1.2.3-a..b",
      "1.2.3+a..b",
      "1.2.3-a.",
      "1.2.3-a_b",
      "1.2.3+a+b",
      "1.2.3-+b",
      " 1.2.3",
      "1.2.3 ",
      "v1.2.3",
      "-1.2.3",
      "1.-2.3",
      "1.2.3-\xc3\xa9",
      "1.2.3+a\0"sv,
      "1..3",
      "1.2.",
      "18446744073709551616.0.0",
  };
  for (std::string_view text : cases) {
    auto parsed = parse_semver(text);
    EXPECT_FALSE(parsed) << "accepted \"" << text << "\"";
    // error() is read only after the parse has failed, since a successful result carries no error
    // to inspect.
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

}  // namespace
}  // namespace vb::shell
