/*
 * Tests the reading of a call before its body. read_call_head parses a JSON array [key, command,
 * kind]. It gives no head when no key can be read, and otherwise a head holding either the command
 * and a binary flag or a JSON-quoted refusal_json. read_call_message reads newline-separated
 * fields ahead of that head: call id, quoted frame URL, quoted origin, body length and a 0.
 * channel_fetch_id accepts a body only in one exact form.
 */
#include "shell/call_head.hpp"

#include <gtest/gtest.h>

#include "shell/channel_fetch_store.hpp"

namespace vb::shell {
namespace {

// These are JSON string texts, compared byte for byte with refusal_json.
constexpr const char* kUnreadable = "\"the call's header cannot be read\"";
constexpr const char* kTooLong = "\"the call's command name is longer than 256 bytes\"";

// The defaults describe an accepted call with key "K". is_call false means no head is expected at
// all. A set refusal means command and binary are not compared. cut marks the text as only the
// start of a longer message.
struct HeadCase {
  std::string label;
  std::string text;
  bool cut = false;
  bool is_call = true;
  std::string key = "K";
  std::string command = "";
  bool binary = false;
  std::optional<std::string> refusal = std::nullopt;
};

TEST(CallHead, ReadsTheKeyFirstAndRefusesWhatNoCommandCanBe) {
  // 257 is one byte over the 256-byte name limit; the "name at the limit" case uses exactly 256.
  const std::string long_name(257, 'a');
  // An escaped surrogate pair decodes to one 4-byte UTF-8 character. A lone or reversed surrogate
  // instead gets a refusal quoting the name as the page wrote it, escapes included. The kind must
  // be "j" or "b", and "b" sets binary. Even a cut text is refused as too long once the name
  // already passes 256 bytes. A 65-character key, an unpaired key, deep nesting and ill-formed
  // UTF-8 give no head at all.
  const HeadCase cases[] = {
      {.label = "plain", .text = R"(["K","path_exists","j"])", .command = "path_exists"},
      {.label = "bytes",
       .text = R"(["K","plugin:image|from_bytes","b"])",
       .command = "plugin:image|from_bytes",
       .binary = true},
      {.label = "spaces and escapes",
       .text = " [ \"K\" , \"a\\u00e9\\n\\/\" , \"j\" ] ",
       .command = "a\xC3\xA9\n/"},
      {.label = "a pair is one character",
       .text = R"(["K","\ud83d\ude00","j"])",
       .command = "\xF0\x9F\x98\x80"},
      {.label = "name at the limit",
       .text = "[\"K\",\"" + std::string(256, 'a') + "\",\"j\"]",
       .command = std::string(256, 'a')},
      // The call of the issue: answered with the name as the page wrote it.
      {.label = "lone high surrogate",
       .text = R"(["K","path_exists\ud800","j"])",
       .refusal = R"("Command path_exists\ud800 not allowed by ACL")"},
      {.label = "lone low surrogate",
       .text = R"(["K","\uDC00x","j"])",
       .refusal = R"("Command \uDC00x not allowed by ACL")"},
      {.label = "reversed pair",
       .text = R"(["K","\ude00\ud83d","j"])",
       .refusal = R"("Command \ude00\ud83d not allowed by ACL")"},
      {.label = "name too long",
       .text = "[\"K\",\"" + long_name + "\",\"j\"]",
       .refusal = kTooLong},
      {.label = "name cut short",
       .text = "[\"K\",\"" + long_name,
       .cut = true,
       .refusal = kTooLong},
      {.label = "head cut short",
       .text = R"(["K","mkdir","j"])",
       .cut = true,
       .refusal = kUnreadable},
      {.label = "command not a string", .text = R"(["K",7,"j"])", .refusal = kUnreadable},
      {.label = "bad escape", .text = R"(["K","a\x","j"])", .refusal = kUnreadable},
      {.label = "control character", .text = "[\"K\",\"a\tb\",\"j\"]", .refusal = kUnreadable},
      {.label = "no kind", .text = R"(["K","mkdir"])", .refusal = kUnreadable},
      {.label = "other kind", .text = R"(["K","mkdir","x"])", .refusal = kUnreadable},
      {.label = "fourth element", .text = R"(["K","mkdir","j","j"])", .refusal = kUnreadable},
      {.label = "trailing text", .text = R"(["K","mkdir","j"]x)", .refusal = kUnreadable},
      {.label = "key alone", .text = R"(["K"])", .refusal = kUnreadable},
      // No key to read: no call of this run, whatever follows.
      {.label = "not an array", .text = R"("K")", .is_call = false},
      {.label = "key not a string", .text = R"([1,"mkdir","j"])", .is_call = false},
      {.label = "key unpaired", .text = R"(["\ud800","mkdir","j"])", .is_call = false},
      {.label = "key too long",
       .text = "[\"" + std::string(65, 'k') + "\",\"mkdir\",\"j\"]",
       .is_call = false},
      {.label = "deep",
       .text = std::string(50000, '[') + std::string(50000, ']'),
       .is_call = false},
      {.label = "ill-formed UTF-8", .text = "[\"K\",\"\xC3\",\"j\"]", .is_call = false},
      {.label = "empty", .text = "", .is_call = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto head = read_call_head(c.text, c.cut);
    // ASSERT here ends the whole test on the first case whose head presence is wrong.
    ASSERT_EQ(head.has_value(), c.is_call);
    if (!head) continue;
    EXPECT_EQ(head->invoke_key, c.key);
    // Compared for accepted calls too, where refusal_json must be empty.
    EXPECT_EQ(head->refusal_json, c.refusal);
    if (c.refusal) continue;
    EXPECT_EQ(head->command, c.command);
    EXPECT_EQ(head->binary, c.binary);
  }
}

// The fields are call id, JSON-quoted frame URL (decoded, with %22 kept percent-encoded),
// JSON-quoted origin, body length and 0, then the head. 67108864 equals 64 << 20.
TEST(CallHead, MessageCarriesTheEnginesUrlOriginAndTheBodyLength) {
  const std::string head = R"(["K","mkdir","j"])";
  auto message =
      read_call_message("12\n\"http://127.0.0.1:8080/p?a=%22\"\n\"http://127.0.0.1:8080\"\n" +
                        std::string("67108864\n0\n") + head);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->call_id, "12");
  EXPECT_EQ(message->head.frame_url, "http://127.0.0.1:8080/p?a=%22");
  EXPECT_EQ(message->head.frame_origin, "http://127.0.0.1:8080");
  EXPECT_EQ(message->head.body_length, std::size_t{64} << 20);
  EXPECT_EQ(message->head.command, "mkdir");

  const std::string good_tail = "\"u\"\n\"o\"\n2\n0\n" + head;
  // In order: an id with a letter, an empty id, a 17-digit id, a negative length, a fifth field of
  // 2, an unquoted URL, 3073 spaces before the head, a missing field, and no head.
  for (const std::string& bad :
       {"x1\n" + good_tail, "\n" + good_tail, "12345678901234567\n" + good_tail,
        "1\n\"u\"\n\"o\"\n-2\n0\n" + head, "1\n\"u\"\n\"o\"\n2\n2\n" + head,
        "1\nu\n\"o\"\n2\n0\n" + head, "1\n\"u\"\n\"o\"\n2\n0\n" + std::string(3073, ' ') + head,
        "1\n\"u\"\n\"o\"\n2\n" + head, std::string("1\n\"u\"\n\"o\"")}) {
    SCOPED_TRACE(bad.substr(0, 40));
    EXPECT_FALSE(read_call_message(bad));
  }
}

// Only {"id":"<32 lowercase hex>"} with no extra byte yields the id. Uppercase hex, 33 or 31
// digits, a space before the colon, a trailing space, "ID", an extra member, a number and an empty
// body all give nothing.
TEST(ChannelFetchId, OnlyTheBridgesOwnFormGivesAnId) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(channel_fetch_id("{\"id\":\"" + id + "\"}"), id);
  for (const std::string& body :
       {std::string("{\"id\":\"0123456789ABCDEF0123456789abcdef\"}"), "{\"id\":\"" + id + "0\"}",
        "{\"id\":\"" + id.substr(1) + "\"}", "{\"id\" :\"" + id + "\"}", "{\"id\":\"" + id + "\"} ",
        "{\"ID\":\"" + id + "\"}", "{\"id\":\"" + id + "\",\"x\":1}", std::string("{\"id\":7}"),
        std::string()}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(channel_fetch_id(body));
  }
}

}  // namespace
}  // namespace vb::shell
