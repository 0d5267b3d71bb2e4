/*
 * Checks how `run_chat_call` validates its arguments. Every bad argument must produce one failed
 * answer with an exact message and no HTTP request. Good arguments must post a request body and
 * report on their channel. Each run uses a page recorder, a scripted HTTP client and a manual
 * executor that the test drains itself. Any request that is posted is then failed with a request
 * error, so that the run ends.
 */
#include <gtest/gtest.h>

#include "chat/chat_call.hpp"
#include "page_recorder.hpp"
#include "scripted_http.hpp"
#include "text/json_string.hpp"

namespace vb::chat {
namespace {

using testing::ManualExecutor;
using testing::PageEvent;
using testing::PageRecorder;
using testing::ScriptedClient;
using vb::shell::Json;

// A complete, valid argument set that also carries an unknown "extra" key. Each refusal case
// expects only its own message, so the unknown key must never cause a refusal.
Json valid_args() {
  return Json::parse(R"({"url":"http://127.0.0.1:9","model":"m","messages":[],"stream":true,
                         "onChunk":"__CHANNEL__:7","extra":{"ignored":true}})");
}

struct Outcome {
  std::vector<PageEvent> events;
  std::shared_ptr<ScriptedClient> client;
};

// Drains the executor, fails the first post if one was made, and drains again, so the run has
// finished before its events are read.
Outcome call_with(vb::shell::Payload payload) {
  auto page = std::make_shared<PageRecorder>();
  auto client = std::make_shared<ScriptedClient>();
  ManualExecutor executor;
  run_chat_call(page->call(std::move(payload)), testing::scripted_environment(client, executor));
  executor.run_all();
  if (!client->posts.empty()) {
    client->posts[0]->failure({HttpError::Kind::request, std::nullopt});
    executor.run_all();
  }
  return {page->events(), client};
}

// The exact wording of a refused argument.
std::string refusal(const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `ollama_chat`: " + reason;
}

// The exact wording of a channel string that does not parse.
std::string bad_channel(const std::string& value) {
  return "invalid channel value `" + value + "`, expected a string in the `__CHANNEL__:ID` format";
}

// In the map form of a message with both fields of the wrong type, the expected text names the
// content value `2`. In the array form, a bad role is named before a bad length.
TEST(ChatArgs, EveryRefusalIsAnsweredAloneWithItsExactText) {
  struct Case {
    std::string key;
    std::optional<std::string> value;  // JSON text; nullopt removes the key
    std::string text;
  };
  const std::string missing = "command ollama_chat missing required key ";
  // Channel ids above 4294967295 are refused, as are a lone sign, a minus sign, two signs, spaces
  // and a lowercase prefix.
  const Case cases[] = {
      {"url", std::nullopt, refusal("url", missing + "url")},
      {"url", "5", refusal("url", "invalid type: integer `5`, expected a string")},
      {"url", "null", refusal("url", "invalid type: null, expected a string")},
      {"model", "true", refusal("model", "invalid type: boolean `true`, expected a string")},
      {"model", "-3", refusal("model", "invalid type: integer `-3`, expected a string")},
      {"model", "18446744073709551615",
       refusal("model", "invalid type: integer `18446744073709551615`, expected a string")},
      {"model", "1.5", refusal("model", "invalid type: floating point `1.5`, expected a string")},
      {"model", "0.1", refusal("model", "invalid type: floating point `0.1`, expected a string")},
      {"model", std::nullopt, refusal("model", missing + "model")},
      {"messages", std::nullopt, refusal("messages", missing + "messages")},
      {"messages", "{}", refusal("messages", "invalid type: map, expected a sequence")},
      {"messages", R"("s")",
       refusal("messages", "invalid type: string \"s\", expected a sequence")},
      {"messages", "null", refusal("messages", "invalid type: null, expected a sequence")},
      {"messages", "[5]",
       refusal("messages", "invalid type: integer `5`, expected struct ChatMsg")},
      {"messages", R"(["x"])",
       refusal("messages", "invalid type: string \"x\", expected struct ChatMsg")},
      {"messages", "[null]", refusal("messages", "invalid type: null, expected struct ChatMsg")},
      {"messages", "[false]",
       refusal("messages", "invalid type: boolean `false`, expected struct ChatMsg")},
      {"messages", "[{}]", refusal("messages", "missing field `role`")},
      {"messages", R"([{"content":"c"}])", refusal("messages", "missing field `role`")},
      {"messages", R"([{"role":"r"}])", refusal("messages", "missing field `content`")},
      {"messages", R"([{"role":1,"content":2}])",
       refusal("messages", "invalid type: integer `2`, expected a string")},
      {"messages", R"([{"role":1,"content":"c"}])",
       refusal("messages", "invalid type: integer `1`, expected a string")},
      {"messages", R"([{"role":1}])",
       refusal("messages", "invalid type: integer `1`, expected a string")},
      {"messages", "[[]]",
       refusal("messages", "invalid length 0, expected struct ChatMsg with 2 elements")},
      {"messages", R"([["r"]])",
       refusal("messages", "invalid length 1, expected struct ChatMsg with 2 elements")},
      {"messages", R"([["r","c","x"]])",
       refusal("messages", "invalid length 3, expected fewer elements in array")},
      {"messages", R"([[1,"c","x"]])",
       refusal("messages", "invalid type: integer `1`, expected a string")},
      {"messages", R"([["r",null,"x"]])",
       refusal("messages", "invalid type: null, expected a string")},
      {"messages", R"([{"role":"r","content":"c"},{"role":"r"}])",
       refusal("messages", "missing field `content`")},
      {"stream", std::nullopt, refusal("stream", missing + "stream")},
      {"stream", "1", refusal("stream", "invalid type: integer `1`, expected a boolean")},
      {"stream", R"("true")",
       refusal("stream", "invalid type: string \"true\", expected a boolean")},
      {"stream", R"("a\"b\\c\n")",
       refusal("stream", "invalid type: string \"a\\\"b\\\\c\\n\", expected a boolean")},
      {"stream", "null", refusal("stream", "invalid type: null, expected a boolean")},
      {"onChunk", std::nullopt, refusal("onChunk", missing + "onChunk")},
      {"onChunk", "7", refusal("onChunk", "invalid type: integer `7`, expected a string")},
      {"onChunk", "null", refusal("onChunk", "invalid type: null, expected a string")},
      {"onChunk", "[]", refusal("onChunk", "invalid type: sequence, expected a string")},
      {"onChunk", "{}", refusal("onChunk", "invalid type: map, expected a string")},
      {"onChunk", "false", refusal("onChunk", "invalid type: boolean `false`, expected a string")},
      {"onChunk", R"("__CHANNEL__:4294967296")", bad_channel("__CHANNEL__:4294967296")},
      {"onChunk", R"("__CHANNEL__:99999999999999999999")",
       bad_channel("__CHANNEL__:99999999999999999999")},
      {"onChunk", R"("__CHANNEL__:")", bad_channel("__CHANNEL__:")},
      {"onChunk", R"("__CHANNEL__:+")", bad_channel("__CHANNEL__:+")},
      {"onChunk", R"("__CHANNEL__:-")", bad_channel("__CHANNEL__:-")},
      {"onChunk", R"("__CHANNEL__:-1")", bad_channel("__CHANNEL__:-1")},
      {"onChunk", R"("__CHANNEL__:++1")", bad_channel("__CHANNEL__:++1")},
      {"onChunk", R"("__CHANNEL__: 1")", bad_channel("__CHANNEL__: 1")},
      {"onChunk", R"("__CHANNEL__:1 ")", bad_channel("__CHANNEL__:1 ")},
      {"onChunk", R"("__channel__:1")", bad_channel("__channel__:1")},
      {"onChunk", R"("__CHANNEL__")", bad_channel("__CHANNEL__")},
      {"onChunk", R"("")", bad_channel("")},
      {"onChunk", R"("__CHANNEL__:1\"\n")", bad_channel("__CHANNEL__:1\"\n")},
  };
  // Each case starts from the valid arguments and changes or removes only its own key.
  for (const auto& c : cases) {
    Json args = valid_args();
    if (c.value) {
      args[c.key] = Json::parse(*c.value);
    } else {
      args.erase(c.key);
    }
    // `args` is passed as the JSON payload of the call.
    const Outcome outcome = call_with(args);
    ASSERT_EQ(outcome.events.size(), 1u) << c.key << " " << c.value.value_or("(absent)");
    EXPECT_EQ(outcome.events[0].kind, PageEvent::Kind::answer);
    EXPECT_FALSE(outcome.events[0].ok);
    // The page receives the message encoded as a JSON string, so the expected text is encoded the
    // same way.
    EXPECT_EQ(outcome.events[0].text, text::json_string(c.text)) << c.value.value_or("(absent)");
    // A refusal must come before any request is posted.
    EXPECT_TRUE(outcome.client->posts.empty());
  }
}

// With url missing and onChunk and stream both bad, the url refusal is the one reported, so url is
// checked before the others.
TEST(ChatArgs, TheEarliestBadArgumentIsTheOneReported) {
  Json args = valid_args();
  args.erase("url");
  args["onChunk"] = "nope";
  args["stream"] = 1;
  Outcome outcome = call_with(args);
  ASSERT_EQ(outcome.events.size(), 1u);
  EXPECT_EQ(outcome.events[0].text,
            text::json_string(refusal("url", "command ollama_chat missing required key url")));

  // A bytes payload is refused on the first key, with its own message.
  outcome = call_with(vb::shell::Bytes{1, 2, 3});
  ASSERT_EQ(outcome.events.size(), 1u);
  EXPECT_EQ(outcome.events[0].text,
            text::json_string(refusal("url",
                                      "command ollama_chat expected a value for key url but "
                                      "the IPC call used a bytes payload")));

  // A JSON array payload is reported as a missing url. This check does not assert the event count.
  outcome = call_with(Json::array({valid_args()}));
  EXPECT_EQ(outcome.events[0].text,
            text::json_string(refusal("url", "command ollama_chat missing required key url")));
}

TEST(ChatArgs, GoodArgumentsStartTheRunWithTheirChannel) {
  // A leading plus sign and leading zeros are accepted, and the largest id is 4294967295.
  const std::pair<std::string, std::uint32_t> channels[] = {
      {"__CHANNEL__:0", 0},
      {"__CHANNEL__:+7", 7},
      {"__CHANNEL__:007", 7},
      {"__CHANNEL__:4294967295", 4294967295u}};
  for (const auto& [text, id] : channels) {
    Json args = valid_args();
    args["onChunk"] = text;
    // Mixes the map and the two-element array forms of a message, with an extra field "x" in the
    // map.
    args["messages"] = Json::parse(R"([{"role":"r","content":"c","x":[1]},["user","hi"]])");
    auto page = std::make_shared<PageRecorder>();
    // Set before the call, so the recorder can compare the channel the run uses.
    page->expected_channel_ = id;
    auto client = std::make_shared<ScriptedClient>();
    ManualExecutor executor;
    run_chat_call(page->call(args), testing::scripted_environment(client, executor));
    // The request is already posted before the executor has run anything.
    ASSERT_EQ(client->posts.size(), 1u) << text;
    // The body keeps only messages, model and stream, lists its keys alphabetically, and drops the
    // message's "x" field.
    EXPECT_EQ(
        client->posts[0]->body,
        R"({"messages":[{"content":"c","role":"r"},{"content":"hi","role":"user"}],"model":"m","stream":true})");
    // Failing the request ends the run. The first event must be the end on the channel, followed
    // by one more event.
    client->posts[0]->failure({HttpError::Kind::request, std::nullopt});
    executor.run_all();
    const auto events = page->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, PageEvent::Kind::end);
    EXPECT_EQ(page->channel_ids()[0], id);
  }
}

}  // namespace
}  // namespace vb::chat
