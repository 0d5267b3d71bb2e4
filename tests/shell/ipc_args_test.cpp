/*
 * Checks the readers that pull one named argument from a PageInvocation payload, and the exact
 * error text each gives. Every call uses the command "mkdir", which appears in every message. The
 * tests cover type mismatches that describe the found value, missing keys, non-object and bytes
 * payloads, and optional readers treating absence and null as no value. They also cover the u64
 * range and the ReplySlot rule of exactly one answer.
 */
#include "shell/ipc_args.hpp"

#include <gtest/gtest.h>

namespace vb::shell {
namespace {

// Fixes the command as "mkdir" so every expected error text can name it.
PageInvocation call_with(Payload payload) {
  PageInvocation call;
  call.command = "mkdir";
  call.payload = std::move(payload);
  return call;
}

// The found value is printed by JSON kind. Floats use their shortest form, so 1e300 prints as
// "1e+300", and the largest u64 is still described as an integer.
TEST(StringArg, TypeRefusalsDescribeTheValue) {
  struct Case {
    const char* json;
    const char* found;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"5", "integer `5`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"1e300", "floating point `1e+300`"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto call = call_with(Json{{"path", Json::parse(c.json)}});
    auto r = ipc_read_string_arg("path", call);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), std::string("invalid args `path` for command `mkdir`: invalid type: ") +
                             c.found + ", expected a string");
  }
}

// A found string is shown quoted with JSON escapes: a"b plus newline becomes "a\"b\n".
TEST(StringArg, StringDescriptionEscapes) {
  auto call = call_with(Json{{"flag", "a\"b\n"}});
  auto r = ipc_read_bool_arg("flag", call);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `flag` for command `mkdir`: invalid type: string \"a\\\"b\\n\", "
            "expected a boolean");
}

// A non-object payload, and a key differing only in case, both count as a missing key rather than
// a type error.
TEST(StringArg, MissingKeyAndNonObjectPayloads) {
  for (const char* payload : {"{}", "[1]", "\"x\"", "null", "{\"Path\":\"x\"}"}) {
    auto call = call_with(Json::parse(payload));
    auto r = ipc_read_string_arg("path", call);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "invalid args `path` for command `mkdir`: command mkdir missing required key path");
  }
}

// A bytes payload has no keys at all, so it gets its own message instead of the missing-key one.
TEST(StringArg, BytesPayload) {
  auto call = call_with(Bytes{1, 2, 3});
  auto r = ipc_read_string_arg("path", call);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `path` for command `mkdir`: command mkdir expected a value for key path "
            "but the IPC call used a bytes payload");
}

TEST(StringArg, AcceptsEmptyAndIgnoresExtraMembers) {
  auto call = call_with(Json{{"path", ""}, {"other", 1}});
  auto r = ipc_read_string_arg("path", call);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
}

// Unlike the required readers, the optional ones succeed with an empty value when the key is
// absent or null or the payload is not an object.
TEST(OptionalArgs, AbsentNullAndNonObjectGiveNothing) {
  for (const char* payload : {"{}", "{\"title\":null}", "[1]", "\"x\"", "null"}) {
    auto call = call_with(Json::parse(payload));
    auto text = ipc_read_optional_string_arg("title", call);
    ASSERT_TRUE(text) << payload;
    EXPECT_FALSE(text->has_value()) << payload;
    auto flag = ipc_read_optional_bool_arg("title", call);
    ASSERT_TRUE(flag) << payload;
    EXPECT_FALSE(flag->has_value()) << payload;
  }
  auto call = call_with(Json{{"title", "t"}, {"flag", false}});
  EXPECT_EQ(ipc_read_optional_string_arg("title", call)->value(), "t");
  EXPECT_EQ(ipc_read_optional_bool_arg("flag", call)->value(), false);
}

// A present value of the wrong type is still an error for optional readers, and so is a bytes
// payload.
TEST(OptionalArgs, WrongTypeAndBytesAreRefused) {
  auto call = call_with(Json{{"title", 5}, {"flag", "yes"}});
  auto text = ipc_read_optional_string_arg("title", call);
  ASSERT_FALSE(text);
  EXPECT_EQ(
      text.error(),
      "invalid args `title` for command `mkdir`: invalid type: integer `5`, expected a string");
  auto flag = ipc_read_optional_bool_arg("flag", call);
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error(),
            "invalid args `flag` for command `mkdir`: invalid type: string \"yes\", expected a "
            "boolean");
  auto bytes = call_with(Bytes{1});
  auto value = ipc_optional_arg_value("title", bytes);
  ASSERT_FALSE(value);
  EXPECT_EQ(
      value.error(),
      "invalid args `title` for command `mkdir`: command mkdir expected a value for key title "
      "but the IPC call used a bytes payload");
}

// The full u64 range is accepted; negatives, floats and numeric strings are all refused with
// "expected a u64".
TEST(U64Arg, AcceptsOnlyUnsignedIntegers) {
  auto call = call_with(Json{{"id", 18446744073709551615ull}});
  auto id = ipc_read_u64_arg("id", call);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 18446744073709551615ull);
  struct Case {
    const char* json;
    const char* found;
  } cases[] = {{"-1", "integer `-1`"}, {"1.5", "floating point `1.5`"}, {"\"1\"", "string \"1\""}};
  for (const auto& c : cases) {
    auto bad = call_with(Json{{"id", Json::parse(c.json)}});
    auto r = ipc_read_u64_arg("id", bad);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), std::string("invalid args `id` for command `mkdir`: invalid type: ") +
                             c.found + ", expected a u64");
  }
}

// A failed string result is sent as a JSON string with its quotes escaped; a second answer on the
// same slot aborts with "answered twice".
TEST(ReplySlot, AnswersOnceWithJsonString) {
  std::vector<InvokeResponse> seen;
  ReplySlot slot([&](InvokeResponse r) { seen.push_back(std::move(r)); });
  ipc_reply_string(slot, Result<std::string>(fail(std::string("boom \"x\""))));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].ok);
  EXPECT_EQ(seen[0].body, "\"boom \\\"x\\\"\"");
  EXPECT_DEATH(slot.ok_json("null"), "answered twice");
}

}  // namespace
}  // namespace vb::shell
