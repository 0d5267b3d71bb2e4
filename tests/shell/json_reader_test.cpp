/*
 * Checks read_json, the reader for call arguments, against the general library parser run with
 * exceptions off. Every text the library rejects must be rejected, and every text it accepts must
 * produce the same value. Further tests cover where the two must differ: a NUL byte after a value
 * is refused, and nesting beyond kMaxJsonDepth fails with kJsonTooDeep instead of kJsonNotValid.
 */
#include "shell/json_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "same_json.hpp"

namespace vb::shell {
namespace {

using vb::shell::testing::same_json;

// Every case reads exactly as the general library's strict parser reads it, or fails as it does.
TEST(JsonReader, AgreesWithTheGeneralParser) {
  // Edge cases include a byte-order mark, duplicate keys, integers just past the u64 and i64
  // limits, overflowing and underflowing exponents, lone surrogates, overlong and out-of-range
  // UTF-8, and exactly kMaxJsonDepth nested arrays.
  const std::string cases[] = {
      // values and white space
      "null",
      " true ",
      "\tfalse\r\n",
      "\xEF\xBB\xBF{}",
      "[]",
      "{}",
      "[ ]",
      "{ }",
      R"({"path":"/x","content":"abc","n":3})",
      R"([1,[2,[3,{"a":[]}]],{}])",
      R"({"a":1,"a":[2]})",
      R"({"b":1,"a":2})",
      // numbers
      "0",
      "-0",
      "1",
      "-1",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.5",
      "-0.0",
      "1e2",
      "1E+2",
      "1e-2",
      "2.5e-324",
      "4.9e-324",
      "1e-400",
      "-1e-400",
      "0.0000001e-320",
      "1.7976931348623157e308",
      "1e309",
      "-1e400",
      "123456789012345678901234567890",
      "1e99999999999999999999",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "-a",
      "0x10",
      "1.5.2",
      // strings
      R"("")",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      R"("\u0000")",
      R"("\u00e9\u20AC")",
      R"("\ud83d\ude00")",
      R"("\ud83d")",
      R"("\ude00")",
      R"("\ud83dx")",
      R"("\ud83d\u0041")",
      R"("\u12")",
      R"("\x")",
      "\"\x01\"",
      "\"\x7f\"",
      "\"caf\xC3\xA9\"",
      "\"\xF0\x9F\x98\x80\"",
      "\"\xC3\"",
      "\"\xC0\xAF\"",
      "\"\xE0\x80\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\x80\"",
      "\"abc",
      R"("abc\")",
      // structure
      "",
      " ",
      "[1,]",
      "[,1]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{a:1}",
      "[1 2]",
      "[1]]",
      "{}{}",
      "[",
      "{",
      "nul",
      "truex",
      "[true false]",
      "{\"a\":1 \"b\":2}",
      "\"a\" x",
      std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    // With no callback and exceptions disabled, a parse failure gives a discarded value, which
    // serves as the expected refusal.
    const Json expected = Json::parse(text, nullptr, false);
    auto got = read_json(text);
    if (expected.is_discarded()) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(same_json(*got, expected)) << got->dump() << " vs " << expected.dump();
    }
  }
}

// The general parser stops at a NUL byte and ignores what follows; a call's arguments may not.
TEST(JsonReader, RefusesANulByteOutsideStrings) {
  // Building the strings with an explicit length keeps the NUL and what follows it.
  for (const std::string& text : {std::string("[1]\0", 4), std::string("1\0x", 3)}) {
    EXPECT_FALSE(read_json(text).has_value());
  }
}

// A 10 MiB string with one newline, which dump writes as \n; the reader must return it unchanged
// at the same position.
TEST(JsonReader, ReadsALongTextArgumentWhole) {
  std::string content(10 * 1024 * 1024, 'y');
  content[5'000'000] = '\n';  // written escaped
  const std::string text = Json({{"path", "/x"}, {"content", content}}).dump();
  auto got = read_json(text);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["content"].get_ref<const std::string&>(), content);
}

// Repeats open levels times, adds inner, then repeats close levels times: nested(2, "[", "", "]")
// gives "[[]]".
std::string nested(std::size_t levels, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// Up to the limit a value reads whole; one level more is refused as too deep, whatever follows,
// before the rest of the text is looked at.
TEST(JsonReader, NestingDeeperThanTheLimitIsRefused) {
  // The too-deep message must name the limit itself.
  ASSERT_NE(std::string(kJsonTooDeep).find(std::to_string(kMaxJsonDepth)), std::string::npos);
  const std::size_t limit = kMaxJsonDepth;
  struct Case {
    std::string label;
    std::string text;
    bool reads;
  } cases[] = {
      {"arrays at the limit", nested(limit, "[", "", "]"), true},
      {"arrays past it", nested(limit + 1, "[", "", "]"), false},
      {"objects at the limit", nested(limit, "{\"a\":", "1", "}"), true},
      {"objects past it", nested(limit, "{\"a\":", "{}", "}"), false},
      {"mixed at the limit", nested(limit / 2, "[{\"k\":", "0", "}]"), true},
      {"mixed past it", nested(limit / 2, "[{\"k\":", "[]", "}]"), false},
      {"an emitted event's payload",
       "{\"event\":\"e\",\"payload\":" + nested(50'000, "[", "", "]") + "}", false},
      {"never closed", std::string(300'000, '['), false},
      {"a deep tail after shallow values",
       "[" + nested(500, "", "", "1,") + nested(limit, "[", "", "]") + "]", false},
  };
  // "objects past it" puts {} inside limit objects, giving limit + 1 levels. Each mixed step adds
  // two levels. The deep tail sits one level inside the outer array, and the unclosed text is
  // refused as too deep rather than as truncated.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = read_json(c.text);
    EXPECT_EQ(got.has_value(), c.reads);
    // Each refused case must fail as too deep, while plain malformed input is reported as not
    // valid.
    if (!c.reads && !got) {
      EXPECT_EQ(got.error(), kJsonTooDeep);
    }
  }
  auto malformed = read_json("[1 2]");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error(), kJsonNotValid);
}

}  // namespace
}  // namespace vb::shell
