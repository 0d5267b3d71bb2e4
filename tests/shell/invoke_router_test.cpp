#include "shell/invoke_router.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "context/access_grants.hpp"
#include "context/constants.hpp"
#include "shell/page_document.hpp"

namespace vb::shell {
namespace {

struct FakeWebview : WebviewTarget {
  std::string label_;
  std::string window_;
  FakeWebview(std::string label, std::string window)
      : label_(std::move(label)), window_(std::move(window)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_; }
  void channel_send(std::uint32_t, std::uint64_t, std::string) override {}
  void channel_end(std::uint32_t, std::uint64_t) override {}
  std::shared_ptr<ShellServices> shell() const override { return nullptr; }
};

struct Answer {
  bool ok;
  std::string body;
};

class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : table_(*context::build_access_table(context::compiled_in_grant_patterns())),
        router_("K", table_,
                {Plugin{"dialog", "",
                        [this](PageInvocation call) {
                          plugin_calls_.push_back(call.command);
                          if (call.command != "message") return false;
                          call.reply.ok_json("\"Ok\"");
                          return true;
                        }}},
                [this](PageInvocation call) {
                  handler_calls_.push_back(call.command);
                  if (call.command != "mkdir") return false;
                  call.reply.ok_json("null");
                  return true;
                }) {}

  // The answer, or nothing when the call was left unanswered.
  std::optional<Answer> call(std::string url, std::string command, std::string body = "{}",
                             std::string key = "K", std::string window = "main",
                             WebviewHandle webview = nullptr) {
    std::optional<Answer> answer;
    ReplySlot reply([&](InvokeResponse r) { answer = Answer{r.ok, r.body}; });
    if (!webview) webview = std::make_shared<FakeWebview>("main", std::move(window));
    router_.route(
        RawCall{std::move(url), std::move(key), std::move(command), false, std::move(body)},
        std::move(webview), reply);
    return answer;
  }

  static std::string refused(const std::string& key) {
    return "\"Command " + key + " not allowed by ACL\"";
  }

  context::AccessTable table_;
  std::vector<std::string> plugin_calls_;
  std::vector<std::string> handler_calls_;
  InvokeRouter router_;
};

TEST_F(RouterTest, OriginsAndWindows) {
  struct Case {
    std::string url;
    std::string window;
    bool passes;
  } cases[] = {
      {"trama://localhost/index.html", "main", true},
      {"http://127.0.0.1:8080/", "main", true},
      {"http://127.0.0.1:8080/deep/page.html?q=1#frag", "main", true},
      {"https://notes.zelvanto.com/editor/", "main", true},
      {"http://localhost:8080/", "main", false},
      {"https://127.0.0.1:8080/", "main", false},
      {"http://127.0.0.1:8081/", "main", false},
      {"trama://other/index.html", "main", false},
      {"about:blank", "main", false},
      {"", "main", false},
      {"http://127.0.0.1:8080/", "Main", false},
      {"trama://localhost/", "second", false},
  };
  for (const auto& c : cases) {
    auto answer = call(c.url, "mkdir", "{}", "K", c.window);
    ASSERT_TRUE(answer) << c.url;
    if (c.passes) {
      EXPECT_TRUE(answer->ok) << c.url << " " << c.window << " " << answer->body;
    } else {
      EXPECT_FALSE(answer->ok) << c.url << " " << c.window;
      EXPECT_EQ(answer->body, refused("mkdir")) << c.url << " " << c.window;
    }
  }
}

TEST_F(RouterTest, RefusalNotFoundAndPluginAnswers) {
  const std::string page = "http://127.0.0.1:8080/";
  struct Case {
    std::string command;
    bool ok;
    std::string body;
  } cases[] = {
      {"read_text_file", false, "\"Command read_text_file not found\""},  // granted, not served
      {"no_such_command", false, refused("no_such_command")},
      {"plugin:tray|new", false, "\"plugin tray not found\""},
      {"plugin:window|title", false, "\"plugin window not found\""},
      {"plugin:window|set_title", false, refused("plugin:window|set_title")},
      {"plugin:dialog|confirm", false, refused("plugin:dialog|confirm")},
      {"plugin:dialog|message", true, "\"Ok\""},
      {"plugin:dialog|open", false, "\"Command open not found\""},  // the plugin declines it
  };
  for (const auto& c : cases) {
    auto answer = call(page, c.command);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_EQ(answer->ok, c.ok) << c.command;
    EXPECT_EQ(answer->body, c.body) << c.command;
  }
  // Refused calls reach neither the plugin nor the handler.
  EXPECT_EQ(plugin_calls_, (std::vector<std::string>{"message", "open"}));
  EXPECT_EQ(handler_calls_, (std::vector<std::string>{"read_text_file"}));
}

TEST_F(RouterTest, WrongOrMissingInvokeKeyRunsNothingAndAnswersNothing) {
  for (const std::string key : {"", "k", "KK", "K "}) {
    EXPECT_FALSE(call("trama://localhost/", "mkdir", "{}", key)) << key;
  }
  EXPECT_TRUE(handler_calls_.empty());
}

TEST_F(RouterTest, ChannelFetchPassesFromAnyOriginAndTakesOnlyTheCallersPieceOnce) {
  auto view = std::make_shared<ViewIdentity>(ViewIdentity{"main", "main", nullptr});
  auto document = [&] {
    return std::make_shared<PageDocument>(
        view, [](std::function<void()> task) { task(); }, [] { return std::string("p1"); }, 4);
  };
  auto owner = document();
  auto other = document();
  owner->channel_send(1, 0, "{\"big\":true}");  // larger than 4 bytes: parked as "p1"
  const std::string cmd(context::kChannelFetchCommand);
  const std::string args = "{\"id\":\"p1\"}";
  auto foreign = call("https://elsewhere.example/", cmd, args, "K", "main", other);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->ok);
  EXPECT_EQ(foreign->body, "\"channel piece p1 not found\"");
  auto first = call("https://elsewhere.example/", cmd, args, "K", "main", owner);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->ok) << "another frame's fetch leaves the piece alone";
  EXPECT_EQ(first->body, "{\"big\":true}");
  auto again = call("https://elsewhere.example/", cmd, args, "K", "main", owner);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->ok);
  auto bad = call("trama://localhost/", cmd, "{\"id\":7}");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->ok);
  EXPECT_NE(bad->body.find("invalid args `id`"), std::string::npos) << bad->body;
}

TEST_F(RouterTest, UnreadablePayloadIsAnErrorAfterTheAccessCheck) {
  auto granted = call("trama://localhost/", "mkdir", "{not json");
  ASSERT_TRUE(granted);
  EXPECT_FALSE(granted->ok);
  EXPECT_TRUE(handler_calls_.empty());
  auto refusedCall = call("http://localhost:8080/", "mkdir", "{not json");
  ASSERT_TRUE(refusedCall);
  EXPECT_EQ(refusedCall->body, refused("mkdir"));
}

}  // namespace
}  // namespace vb::shell
