/*
 * Checks that InvokeRouter answers, refuses or silently drops page calls. The fixture builds the
 * router over the compiled-in access table with invoke key "K", one "dialog" plugin that serves
 * only "message", and a fallback handler that serves only "mkdir". Both record every command they
 * receive, so a test can prove that a refused call reached neither. The call helper turns a URL
 * and command into a RawCall, routes it and captures the single answer through a ReplySlot. The
 * tests cover the origin, window and document-origin checks, head-only admission, argument parse
 * errors, and the channel fetch tied to the document that parked a piece.
 */
#include "shell/invoke_router.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "context/access_grants.hpp"
#include "shell/page_document.hpp"
#include "shell/shell_names.hpp"
#include "support/quiet_webview.hpp"

namespace vb::shell {
namespace {

using FakeWebview = test::QuietWebview;

// The ok flag and JSON body of the one InvokeResponse a routed call produced.
struct Answer {
  bool ok;
  std::string body;
};

class RouterTest : public ::testing::Test {
 protected:
  // table_ is declared before router_, so it is fully built before the router is constructed from
  // it; the dereference expects the compiled-in patterns to build a table.
  RouterTest()
      : table_(*context::build_access_table(context::compiled_in_grant_patterns())),
        router_("K", table_,
                {Plugin{"dialog", "",
                        [this](PageInvocation call) {
                          // Recorded before deciding, so declined commands show up too: "open" is
                          // logged even though it ends as "Command open not found".
                          plugin_calls_.push_back(call.command);
                          // Returning false declines the command, and the router then answers with
                          // a not-found error instead of leaving the call hanging.
                          if (call.command != "message") return false;
                          call.reply.ok_json("\"Ok\"");
                          return true;
                        }}},
                [this](PageInvocation call) {
                  // Same pattern as the plugin: "read_text_file" passes the access check, is
                  // logged here, and is then declined, which yields "Command read_text_file not
                  // found".
                  handler_calls_.push_back(call.command);
                  if (call.command != "mkdir") return false;
                  call.reply.ok_json("null");
                  return true;
                }) {}

  // The answer, or nothing when the call was left unanswered. The document's origin is the
  // URL's "scheme://host[:port]" unless given.
  std::optional<Answer> call(std::string url, std::string command, std::string body = "{}",
                             std::string key = "K", std::string window = "main",
                             std::optional<std::string> origin = std::nullopt,
                             WebviewHandle webview = nullptr) {
    // Stays empty unless the router invokes the reply callback, which is how an ignored call, such
    // as one with a wrong key, is detected.
    std::optional<Answer> answer;
    ReplySlot reply([&](InvokeResponse r) { answer = Answer{r.ok, r.body}; });
    // The default web view's second label is the window argument, so passing "Main" or "second"
    // exercises the window check.
    if (!webview) webview = std::make_shared<FakeWebview>("main", std::move(window));
    RawCall raw;
    raw.frame_origin = origin ? *origin : origin_of(url);
    raw.frame_url = std::move(url);
    raw.invoke_key = std::move(key);
    raw.command = std::move(command);
    raw.body = std::move(body);
    router_.route(std::move(raw), std::move(webview), reply);
    return answer;
  }

  // Keeps everything up to the first '/' after "://", leaving case and port untouched. When no
  // slash follows the host, find gives npos and the whole URL is kept. A URL without "://", such
  // as "about:blank" or "", maps to the opaque origin "null".
  static std::string origin_of(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return "null";
    return url.substr(0, url.find('/', scheme_end + 3));
  }

  // The exact JSON string body of an access refusal, quotes included.
  static std::string refused(const std::string& key) {
    return "\"Command " + key + " not allowed by ACL\"";
  }

  AccessTable table_;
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
    // A refused call is still answered, with the refusal body; only a wrong key produces silence.
    ASSERT_TRUE(answer) << c.url;
    if (c.passes) {
      EXPECT_TRUE(answer->ok) << c.url << " " << c.window << " " << answer->body;
    } else {
      EXPECT_FALSE(answer->ok) << c.url << " " << c.window;
      EXPECT_EQ(answer->body, refused("mkdir")) << c.url << " " << c.window;
    }
  }
}

// A call that names no web view has no labels for the access tables: refused, never run.
TEST_F(RouterTest, ACallWithoutAWebViewIsRefused) {
  for (const std::string key : {"K", "wrong"}) {
    SCOPED_TRACE(key);
    int answers = 0;
    std::optional<Answer> answer;
    ReplySlot reply([&](InvokeResponse r) {
      ++answers;
      answer = Answer{r.ok, r.body};
    });
    // Passes a null web view: without labels the access tables cannot match, so the call must be
    // refused, and only if the key is right.
    router_.route(RawCall{"trama://localhost/", "trama://localhost", key, "mkdir", false, "{}"},
                  nullptr, reply);
    EXPECT_TRUE(handler_calls_.empty());
    // The key is checked first, so a wrong key is dropped before the missing web view could earn a
    // refusal.
    if (key != "K") {
      EXPECT_EQ(answers, 0) << "a wrong key stays unanswered";
      continue;
    }
    ASSERT_EQ(answers, 1);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->body, refused("mkdir"));
  }
}

// Separates refusal from not-found. Granted-but-unserved commands and unknown plugins get "not
// found"; ungranted ones get the ACL refusal. For a plugin command, only the part after '|'
// reaches the plugin.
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
  // "no_such_command" was refused before dispatch, so the handler saw only the granted one it
  // declined.
  EXPECT_EQ(handler_calls_, (std::vector<std::string>{"read_text_file"}));
}

// Near misses (empty, wrong case, doubled, trailing space) show the key must match exactly; call
// returns nullopt because no answer ever comes.
TEST_F(RouterTest, WrongOrMissingInvokeKeyRunsNothingAndAnswersNothing) {
  for (const std::string key : {"", "k", "KK", "K "}) {
    EXPECT_FALSE(call("trama://localhost/", "mkdir", "{}", key)) << key;
  }
  EXPECT_TRUE(handler_calls_.empty());
}

// The id that parking_document's generator always returns, so the test knows a parked piece's id
// in advance.
constexpr const char* kPieceId = "0123456789abcdef0123456789abcdef";

// A document whose tasks run inline and whose piece ids are always kPieceId. The 4 is the size
// above which channel_send parks a message, as the test's own remarks put it.
std::shared_ptr<PageDocument> parking_document() {
  auto view = std::make_shared<ViewIdentity>(ViewIdentity{"main", "main", nullptr});
  return std::make_shared<PageDocument>(
      view, [](std::function<void()> task) { task(); }, [] { return std::string(kPieceId); }, 4);
}

// The fetch passes from an origin no other command is granted. It yields a piece only to the
// document that parked it, and only once.
TEST_F(RouterTest, ChannelFetchPassesFromAnyOriginAndTakesOnlyTheCallersPieceOnce) {
  auto owner = parking_document();
  auto other = parking_document();
  owner->channel_send(1, 0, "{\"big\":true}");  // larger than 4 bytes: parked
  const std::string cmd(kChannelFetchCommand);
  const std::string args = "{\"id\":\"" + std::string(kPieceId) + "\"}";
  // The handle passed as web view is the calling document; other never parked anything, so the id
  // is unknown to it.
  auto foreign = call("https://elsewhere.example/", cmd, args, "K", "main", std::nullopt, other);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->ok);
  EXPECT_EQ(foreign->body, "\"channel piece not found\"");
  auto first = call("https://elsewhere.example/", cmd, args, "K", "main", std::nullopt, owner);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->ok) << "another frame's fetch leaves the piece alone";
  EXPECT_EQ(first->body, "{\"big\":true}");
  // The first successful fetch removed the piece, so the same id now fails.
  auto again = call("https://elsewhere.example/", cmd, args, "K", "main", std::nullopt, owner);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->ok);
}

// The id is taken from its one fixed form only, and the answer never holds what was sent.
TEST_F(RouterTest, ChannelFetchIdOfAnyOtherFormIsNotFoundAndNotEchoed) {
  // Every malformed form below gets the same fixed body, so nothing from the request is reflected
  // back.
  auto owner = parking_document();
  owner->channel_send(1, 0, "\"parked\"");
  const std::string id(kPieceId);
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  for (const std::string& args :
       {std::string("{\"id\":7}"), "{\"id\":\"" + upper + "\"}", "{ \"id\":\"" + id + "\"}",
        "{\"id\":\"" + id + "\" }", "{\"id\":\"" + id.substr(1) + "x\"}", "[\"" + id + "\"]",
        "{\"id\":\"" + id + std::string(64 << 10, 'a') + "\"}"}) {
    SCOPED_TRACE(args.substr(0, 60));
    auto answer = call("trama://localhost/", std::string(kChannelFetchCommand), args, "K", "main",
                       std::nullopt, owner);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "\"channel piece not found\"");
  }
  // None of the failed attempts consumed the piece: the one accepted form still retrieves it.
  auto rightful = call("trama://localhost/", std::string(kChannelFetchCommand),
                       "{\"id\":\"" + id + "\"}", "K", "main", std::nullopt, owner);
  ASSERT_TRUE(rightful);
  EXPECT_EQ(rightful->body, "\"parked\"");
}

// Everything the head tells is checked before the body is looked at: a refused call's body is
// never read, however long the page says it is.
TEST_F(RouterTest, AdmissionDecidesFromTheHeadAlone) {
  // The web view and window labels that admit receives directly, standing in for what route would
  // read from a web view.
  const CallerLabels caller{"main", "main"};
  auto head = [](std::string url, std::string command, std::size_t body_length,
                 std::string key = "K") {
    CallHead h;
    h.frame_origin = origin_of(url);
    h.frame_url = std::move(url);
    h.invoke_key = std::move(key);
    h.command = std::move(command);
    h.body_length = body_length;
    return h;
  };
  const std::string fetch(kChannelFetchCommand);
  const std::string too_large =
      "\"the call's arguments are larger than the 536870912 characters a call can carry\"";
  struct Case {
    std::string label;
    CallHead head;
    Admission::Verdict verdict;
    std::string refusal;
  };
  // A head marked unusable carries its own refusal text, and admit returns it verbatim. With a
  // wrong key it is still ignored, because the key is checked before anything else.
  CallHead unusable = head("trama://localhost/", "", 2);
  unusable.refusal_json = "\"Command a\\ud800 not allowed by ACL\"";
  CallHead unusable_wrong_key = unusable;
  unusable_wrong_key.invoke_key = "k";
  // 512 << 20 is 536870912, the figure in too_large: that length admits and one more refuses. 41
  // is the length of {"id":"<32-char id>"} (7 + 32 + 2). A 64 MiB fetch body is refused as not
  // found, not too large, yet the same size is refused for origin on a refused page.
  const Case cases[] = {
      {"granted", head("trama://localhost/", "mkdir", 2), Admission::Verdict::admit, ""},
      {"wrong key", head("trama://localhost/", "mkdir", 2, "k"), Admission::Verdict::ignore, ""},
      {"unusable head", unusable, Admission::Verdict::refuse,
       "\"Command a\\ud800 not allowed by ACL\""},
      {"unusable head, wrong key", unusable_wrong_key, Admission::Verdict::ignore, ""},
      {"refused origin, huge body", head("http://localhost:8080/", "mkdir", std::size_t{64} << 20),
       Admission::Verdict::refuse, refused("mkdir")},
      {"over the limit", head("trama://localhost/", "mkdir", (std::size_t{512} << 20) + 1),
       Admission::Verdict::refuse, too_large},
      {"at the limit", head("trama://localhost/", "mkdir", std::size_t{512} << 20),
       Admission::Verdict::admit, ""},
      {"fetch, its form's length", head("https://elsewhere.example/", fetch, 41),
       Admission::Verdict::admit, ""},
      {"fetch, huge id", head("https://elsewhere.example/", fetch, std::size_t{64} << 20),
       Admission::Verdict::refuse, "\"channel piece not found\""},
      {"fetch, refused origin", head("data:text/html,x", fetch, 41), Admission::Verdict::refuse,
       refused(fetch)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Admission admission = router_.admit(c.head, caller);
    EXPECT_EQ(admission.verdict, c.verdict);
    EXPECT_EQ(admission.refusal_json, c.refusal);
  }
}

// Argument parsing happens only after access is granted. A granted call with unreadable arguments
// gets a parse error and reaches neither plugin nor handler. A refused call gets the ACL refusal,
// whatever its body.
TEST_F(RouterTest, UnreadablePayloadIsAnErrorAfterTheAccessCheck) {
  const std::string deep =
      "{\"event\":\"e\",\"payload\":" + std::string(50'000, '[') + std::string(50'000, ']') + "}";
  struct Case {
    std::string command;
    std::string body;
    std::string error;
  } cases[] = {
      {"mkdir", "{not json", "\"the call's arguments are not valid JSON\""},
      {"mkdir", deep, "\"the call's arguments are nested more than 512 levels deep\""},
      {"plugin:dialog|message", deep,
       "\"the call's arguments are nested more than 512 levels deep\""},
  };
  for (const auto& c : cases) {
    auto granted = call("trama://localhost/", c.command, c.body);
    ASSERT_TRUE(granted) << c.command;
    EXPECT_FALSE(granted->ok) << c.command;
    EXPECT_EQ(granted->body, c.error) << c.command;
  }
  EXPECT_TRUE(handler_calls_.empty());
  EXPECT_TRUE(plugin_calls_.empty());
  auto refusedCall = call("http://localhost:8080/", "mkdir", "{not json");
  ASSERT_TRUE(refusedCall);
  EXPECT_EQ(refusedCall->body, refused("mkdir"));
}

// The document's own origin, as the engine reports it, must be its URL's: a sandboxed frame or an
// opaque-origin document on a granted URL gets nothing, not even the channel fetch.
TEST_F(RouterTest, DocumentOriginMustBeTheUrlsOwn) {
  struct Case {
    std::string url;
    std::string origin;
    bool passes;
  } cases[] = {
      {"http://127.0.0.1:8080/page.html", "http://127.0.0.1:8080", true},
      {"HTTP://127.0.0.1:8080/page.html", "http://127.0.0.1:8080", true},
      {"trama://localhost/index.html", "trama://localhost", true},
      {"https://notes.zelvanto.com:443/editor/", "https://notes.zelvanto.com", true},
      {"http://127.0.0.1:8080/page.html", "null", false},  // sandboxed, CSP sandbox
      {"trama://localhost/index.html", "null", false},
      {"http://127.0.0.1:8080/page.html", "http://127.0.0.1:8081", false},
      {"http://127.0.0.1:8080/page.html", "http://127.0.0.1:8080/", false},
      {"http://127.0.0.1:8080/page.html", "", false},
      {"trama://localhost/index.html", "http://127.0.0.1:8080", false},
      {"trama://localhost:9/index.html", "trama://localhost:9", false},
      {"trama://localhost/index.html", "trama://localhost:9", false},
      {"http://127.0.0.1:8080/page.html", "HTTP://127.0.0.1:8080", false},
  };
  // A parked piece lets the loop show that refused fetches leave it in place.
  auto owner = parking_document();
  owner->channel_send(1, 0, "\"parked\"");  // larger than 4 bytes: parked
  const std::string fetch(kChannelFetchCommand);
  const std::string fetch_args = "{\"id\":\"" + std::string(kPieceId) + "\"}";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " as " + c.origin);
    // owner serves as the web view, so its "main" labels stand in for the caller.
    auto answer = call(c.url, "mkdir", "{}", "K", "main", c.origin, owner);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, c.passes) << answer->body;
    if (!c.passes) {
      EXPECT_EQ(answer->body, refused("mkdir"));
      // A refused document origin also blocks the channel fetch, with the ACL refusal rather than
      // not-found.
      auto fetched = call(c.url, fetch, fetch_args, "K", "main", c.origin, owner);
      ASSERT_TRUE(fetched);
      EXPECT_EQ(fetched->body, refused(fetch));
    }
  }
  // Handler calls equal the passing cases, so each refused mkdir stopped before dispatch.
  const auto passing =
      std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.passes; });
  EXPECT_EQ(handler_calls_.size(), static_cast<std::size_t>(passing));
  // The piece is still there for the document it belongs to.
  auto rightful =
      call("http://127.0.0.1:8080/page.html", fetch, fetch_args, "K", "main", std::nullopt, owner);
  ASSERT_TRUE(rightful);
  EXPECT_EQ(rightful->body, "\"parked\"");
}

}  // namespace
}  // namespace vb::shell
