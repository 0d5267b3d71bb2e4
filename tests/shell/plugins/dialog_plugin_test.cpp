/*
 * Tests the dialog plugin through its handler alone. run wraps a command and JSON args in a
 * PageInvocation and captures the reply through a ReplySlot. FakeDialogs is reached through the
 * web view's shell services; it records the options it was given and answers at once. The tests
 * check how arguments become dialog options and how answers are encoded as JSON. Bad or oversized
 * arguments must be refused with a message naming the key and command, before any dialog is asked
 * for.
 */
#include "shell/plugins/dialog_plugin.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "shell/dialogs.hpp"
#include "support/quiet_webview.hpp"

namespace vb::shell::plugins {
namespace {

// Passed to make_dialog_plugin; the title a message dialog gets when the args give none.
constexpr const char* kDefaultTitle = "Notes";

// Records what was asked and answers at once with a canned choice.
struct FakeDialogs : DialogFacility, ShellServices {
  std::optional<MessageDialogOptions> message_options;
  std::optional<OpenDialogOptions> open_options;
  std::optional<std::string> chosen_button;
  std::optional<std::vector<std::string>> chosen_paths;
  void open(OpenDialogOptions options,
            std::function<void(std::optional<std::vector<std::string>>)> done) override {
    open_options = std::move(options);
    // done runs before open returns, so run sees the answer synchronously.
    done(chosen_paths);
  }
  void save(SaveDialogOptions, std::function<void(std::optional<std::string>)> done) override {
    // Save always answers as if cancelled; these tests only look at its refusals.
    done(std::nullopt);
  }
  void message(MessageDialogOptions options,
               std::function<void(std::optional<std::string>)> done) override {
    message_options = std::move(options);
    done(chosen_button);
  }
  DialogFacility& dialogs() override { return *this; }
};

struct DialogWebview : test::QuietWebview {
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  // Hands the fake to the plugin, which finds dialogs through this web view's shell.
  std::shared_ptr<ShellServices> shell() const override { return dialogs; }
};

struct Answer {
  bool ok = false;
  std::string body;
};

// handler must report the command as served and must reply before returning; either lapse fails
// the calling test.
Answer run(const Plugin& plugin, const std::shared_ptr<DialogWebview>& webview, std::string command,
           Json args) {
  Answer answer;
  bool answered = false;
  ReplySlot reply([&](InvokeResponse r) {
    answered = true;
    answer = {r.ok, r.body};
  });
  EXPECT_TRUE(plugin.handler(PageInvocation{command, std::move(args), webview, {}, reply}));
  EXPECT_TRUE(answered) << command;
  return answer;
}

TEST(DialogPlugin, MessageReadsKindButtonsAndAnswersTheLabel) {
  const Plugin plugin = make_dialog_plugin(kDefaultTitle);
  EXPECT_EQ(plugin.name, "dialog");
  auto webview = std::make_shared<DialogWebview>();
  webview->dialogs->chosen_button = "No";
  Answer a = run(plugin, webview, "message",
                 {{"message", "Sure?"}, {"title", "T"}, {"kind", "warning"}, {"buttons", "YesNo"}});
  EXPECT_TRUE(a.ok);
  // The chosen label is returned JSON-encoded, hence the quotes.
  EXPECT_EQ(a.body, "\"No\"");
  const auto& o = *webview->dialogs->message_options;
  EXPECT_EQ(o.message, "Sure?");
  EXPECT_EQ(o.title, "T");
  EXPECT_EQ(o.kind, MessageKind::warning);
  // "YesNo" expands to two button labels in that order.
  EXPECT_EQ(o.buttons, (std::vector<std::string>{"Yes", "No"}));

  webview->dialogs->chosen_button.reset();  // closed without a choice
  a = run(plugin, webview, "message", {{"message", "Hi"}});
  // A dialog closed without a choice answers JSON null; with no buttons given there is one "Ok",
  // and the title falls back to the default.
  EXPECT_EQ(a.body, "null");
  EXPECT_EQ(webview->dialogs->message_options->buttons, (std::vector<std::string>{"Ok"}));
  EXPECT_EQ(webview->dialogs->message_options->title, kDefaultTitle);
}

TEST(DialogPlugin, BadArgumentsAreRefusedWithoutADialog) {
  const Plugin plugin = make_dialog_plugin(kDefaultTitle);
  auto webview = std::make_shared<DialogWebview>();
  // Each refusal body is a JSON string of the form "invalid args `key` for command `cmd`: detail",
  // parsed back before comparing.
  struct Case {
    std::string command;
    Json args;
    std::string text;
  } cases[] = {
      {"message", Json::object(),
       "invalid args `message` for command `message`: command message missing required key "
       "message"},
      {"message",
       {{"message", 5}},
       "invalid args `message` for command `message`: invalid type: integer `5`, expected a "
       "string"},
      {"message",
       {{"message", "m"}, {"kind", "loud"}},
       "invalid args `kind` for command `message`: unknown variant `loud`, expected one of `info`, "
       "`warning`, `error`"},
      {"open",
       {{"multiple", "yes"}},
       "invalid args `multiple` for command `open`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"open",
       {{"filters", {{{"name", "Text"}, {"extensions", {1}}}}}},
       "invalid args `filters` for command `open`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    Answer a = run(plugin, webview, c.command, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(Json::parse(a.body), c.text);
  }
  // Across all refused cases, no dialog was ever requested.
  EXPECT_FALSE(webview->dialogs->message_options);
  EXPECT_FALSE(webview->dialogs->open_options);
}

// Each bound is inclusive: exactly the limit is accepted and one more is refused. The refusal
// texts show the values, for instance 4096 bytes for a message and 8 buttons. Oversized counts
// such as 20000 buttons show that counts are checked, not only lengths.
TEST(DialogPlugin, OversizedOptionsAreRefusedAndLimitsAccepted) {
  const Plugin plugin = make_dialog_plugin(kDefaultTitle);
  using L = DialogLimits;
  auto text = [](std::size_t n) { return std::string(n, 'x'); };
  auto labels = [&](std::size_t count, std::size_t size) {
    return Json(std::vector<std::string>(count, text(size)));
  };
  auto filters = [&](std::size_t count, std::size_t name, std::size_t exts, std::size_t ext) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back({{"name", text(name)}, {"extensions", labels(exts, ext)}});
    }
    return list;
  };
  struct Case {
    const char* command;
    Json args;
    const char* refusal;  // after "invalid args `KEY` for command `COMMAND`: "; "" when accepted
  };
  const Case cases[] = {
      {"message", {{"message", text(L::message)}}, ""},
      {"message", {{"message", text(L::message + 1)}}, "`message` ... more than 4096 bytes"},
      {"message",
       {{"message", "m"}, {"title", text(L::title + 1)}},
       "`title` ... more than 1024 bytes"},
      {"message", {{"message", "m"}, {"buttons", labels(L::buttons, L::button_label)}}, ""},
      {"message",
       {{"message", "m"}, {"buttons", labels(20'000, 1)}},
       "`buttons` ... more than 8 buttons"},
      {"message",
       {{"message", "m"}, {"buttons", labels(2, L::button_label + 1)}},
       "`buttons` ... more than 256 bytes in a button label"},
      {"open", {{"filters", filters(L::filters, L::filter_name, L::extensions, L::extension)}}, ""},
      {"open", {{"filters", filters(50'000, 1, 1, 1)}}, "`filters` ... more than 64 filters"},
      {"save",
       {{"filters", filters(1, L::filter_name + 1, 1, 1)}},
       "`filters` ... more than 256 bytes in a filter name"},
      {"open",
       {{"filters", filters(1, 1, L::extensions + 1, 1)}},
       "`filters` ... more than 64 extensions in a filter"},
      {"open",
       {{"filters", filters(1, 1, 1, L::extension + 1)}},
       "`filters` ... more than 64 bytes in an extension"},
      {"save", {{"defaultPath", text(L::path + 1)}}, "`defaultPath` ... more than 4096 bytes"},
      {"open", {{"title", text(L::title + 1)}}, "`title` ... more than 1024 bytes"},
  };
  for (const auto& c : cases) {
    // A fresh web view per case, so a dialog recorded by an accepted case cannot mix with a later
    // refused one.
    auto webview = std::make_shared<DialogWebview>();
    Answer a = run(plugin, webview, c.command, c.args);
    const std::string refusal = c.refusal;
    SCOPED_TRACE(std::string(c.command) + " " + refusal);
    if (refusal.empty()) {
      EXPECT_TRUE(a.ok) << a.body;
      continue;
    }
    EXPECT_FALSE(a.ok);
    // The refusal is split at " ... ": the part before is the key, and the part after (dots + 5
    // skips that marker) is the detail.
    const auto dots = refusal.find(" ... ");
    EXPECT_EQ(Json::parse(a.body), "invalid args " + refusal.substr(0, dots) + " for command `" +
                                       c.command + "`: " + refusal.substr(dots + 5));
    EXPECT_FALSE(webview->dialogs->message_options) << "no dialog was asked for";
    EXPECT_FALSE(webview->dialogs->open_options);
  }
}

TEST(DialogPlugin, OpenAnswersAPathOrAnArrayWhenMultiple) {
  const Plugin plugin = make_dialog_plugin(kDefaultTitle);
  auto webview = std::make_shared<DialogWebview>();
  // The first path holds a space and quotes, to check JSON escaping of the answer.
  webview->dialogs->chosen_paths = std::vector<std::string>{"/tmp/a \"1\".md", "/tmp/b.md"};
  Answer single = run(plugin, webview, "open",
                      {{"filters", {{{"name", "Markdown"}, {"extensions", {"md", "markdown"}}}}},
                       {"defaultPath", "/tmp"}});
  // Without multiple, only the first chosen path is returned, as a JSON string.
  EXPECT_EQ(single.body, R"("/tmp/a \"1\".md")");
  const auto& o = *webview->dialogs->open_options;
  ASSERT_EQ(o.filters.size(), 1u);
  EXPECT_EQ(o.filters[0].extensions, (std::vector<std::string>{"md", "markdown"}));
  EXPECT_EQ(o.default_path, "/tmp");
  Answer many = run(plugin, webview, "open", {{"multiple", true}});
  EXPECT_EQ(many.body, R"(["/tmp/a \"1\".md","/tmp/b.md"])");
  webview->dialogs->chosen_paths.reset();
  // A cancelled open answers null.
  EXPECT_EQ(run(plugin, webview, "open", Json::object()).body, "null");
}

TEST(DialogPlugin, UnknownCommandIsNotServed) {
  const Plugin plugin = make_dialog_plugin(kDefaultTitle);
  auto webview = std::make_shared<DialogWebview>();
  // An unknown command is not served, so the handler returns false and the empty ReplySlot is
  // never used.
  EXPECT_FALSE(plugin.handler(PageInvocation{"confirm", Json::object(), webview, {}, ReplySlot()}));
}

}  // namespace
}  // namespace vb::shell::plugins
