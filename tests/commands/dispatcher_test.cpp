/*
 * Tests dispatch_command through the harness's dispatch and call helpers. It covers which names
 * are served, the exact texts for bad arguments, commands that ignore their payload, and the
 * picker and chat commands that answer later. Every served call must get exactly one answer, and a
 * name that is not served gets none. The picker tests give each test its own FakeWebview, whose
 * FakeDialogs holds every dialog request until the test closes it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "command_harness.hpp"

namespace vb::commands::testing {
namespace {

TEST(Dispatcher, ServesOnlyTheExactNames) {
  struct Case {
    std::string name;
    bool served;
  };
  // Names must match byte for byte. Case, spaces around the name, a prefix and a name one letter
  // longer are all refused. The 15-byte string is "read_text_file" (14 letters) plus a trailing
  // NUL, and it is refused too.
  const Case cases[] = {
      {"mkdir", true},
      {"dir_exists", true},
      {"path_exists", true},
      {"MKDIR", false},
      {"mkdir ", false},
      {" mkdir", false},
      {"", false},
      {"mkdi", false},
      {"list_entrie", false},
      {"list_entriess", false},
      {"Read_text_file", false},
      {std::string("read_text_file\0", 15), false},
      {"trama_version", false},
      {"plugin:dialog|open", false},
  };
  for (const auto& c : cases) {
    bool served = false;
    // The empty path is a valid string, so each served command gets past argument checking and
    // answers once.
    auto record = dispatch(c.name, Json{{"path", ""}}, served);
    EXPECT_EQ(served, c.served) << c.name;
    std::lock_guard lock(record->mutex);
    // A name that is not served is left to the shell: no answer at all.
    EXPECT_EQ(record->answers.size(), c.served ? 1u : 0u) << c.name;
  }
}

TEST(Dispatcher, RefusesArgumentsWithTheInvalidArgsTexts) {
  struct Case {
    const char* command;
    shell::Payload payload;
    std::string error;
  };
  // The leading space joins this reason to "command list_entries" in the bytes case below.
  const std::string bytes_reason =
      " expected a value for key path but the IPC call used a bytes "
      "payload";
  // Each text is "invalid args `KEY` for command `NAME`: " followed by either the type mismatch or
  // the missing-key reason. The body is compared against its JSON-quoted form.
  const Case cases[] = {
      {"mkdir", Json{{"path", 5}},
       "invalid args `path` for command `mkdir`: invalid type: integer `5`, expected a string"},
      {"mkdir", Json{{"path", nullptr}},
       "invalid args `path` for command `mkdir`: invalid type: null, expected a string"},
      {"dir_exists", Json{{"path", true}},
       "invalid args `path` for command `dir_exists`: invalid type: boolean `true`, expected a "
       "string"},
      {"path_exists", Json{{"path", 1.5}},
       "invalid args `path` for command `path_exists`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"delete_path", Json{{"path", Json::array()}},
       "invalid args `path` for command `delete_path`: invalid type: sequence, expected a string"},
      {"list_entries", Json{{"path", Json::object()}},
       "invalid args `path` for command `list_entries`: invalid type: map, expected a string"},
      {"read_text_file", Json{{"Path", "x"}},
       "invalid args `path` for command `read_text_file`: command read_text_file missing required "
       "key path"},
      // The second argument is not looked at when the first fails.
      {"write_text_file", Json{{"content", 7}},
       "invalid args `path` for command `write_text_file`: command write_text_file missing "
       "required key path"},
      {"write_text_file", Json{{"path", "/nonexistent-vb/x"}, {"content", 7}},
       "invalid args `content` for command `write_text_file`: invalid type: integer `7`, "
       "expected a string"},
      {"rename_path", Json{{"newPath", 3}},
       "invalid args `oldPath` for command `rename_path`: command rename_path missing required "
       "key oldPath"},
      {"rename_path", Json{{"oldPath", "/nonexistent-vb/a"}, {"newPath", 3}},
       "invalid args `newPath` for command `rename_path`: invalid type: integer `3`, expected a "
       "string"},
      // Payloads that are not objects: every key is missing.
      {"mkdir", Json::array({"path"}),
       "invalid args `path` for command `mkdir`: command mkdir missing required key path"},
      {"mkdir", Json("path"),
       "invalid args `path` for command `mkdir`: command mkdir missing required key path"},
      {"mkdir", Json(nullptr),
       "invalid args `path` for command `mkdir`: command mkdir missing required key path"},
      {"list_entries", shell::Bytes{'{', '}'},
       "invalid args `path` for command `list_entries`: command list_entries" + bytes_reason},
  };
  // call already expects the name to be served and answered exactly once; here the answer must
  // also be a failure with that exact text.
  for (const auto& c : cases) {
    const Answer answer = call(c.command, c.payload);
    EXPECT_FALSE(answer.ok) << c.error;
    EXPECT_EQ(answer.body, json_text(c.error));
  }
}

TEST(Dispatcher, CommandsWithoutArgumentsIgnoreThePayload) {
  for (const shell::Payload& payload :
       {shell::Payload(shell::Bytes{1, 2, 3}), shell::Payload(Json::array()),
        shell::Payload(Json{{"path", 5}})}) {
    // The answer comes from the process's arguments, so a bytes payload, an array and a wrongly
    // typed path all give the same answer.
    const Answer answer = call("open_from_arg", payload);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "null");  // the test runner's own arguments name no file
  }
}

TEST(Dispatcher, ExtraMembersAndEmptyTextsAreAccepted) {
  TempFolder folder;
  // Members other than `path` are not looked at, whatever their type, null included. The answer is
  // "true" because the TempFolder exists.
  const Answer answer =
      call("dir_exists", Json{{"path", folder.path().string()}, {"title", 3}, {"x", nullptr}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.body, "true");
  // An empty path is taken as a text rather than refused as invalid args, and simply does not
  // exist.
  EXPECT_EQ(call("path_exists", Json{{"path", ""}}).body, "false");
}

TEST(Dispatcher, TwoPickersWaitTogetherWhileOtherCallsAreAnswered) {
  // The test uses its own webview so its dialogs are not mixed with requests left on the shared
  // one.
  auto webview = std::make_shared<FakeWebview>();
  bool served_first = false;
  bool served_second = false;
  auto first = dispatch("pick_directory", Json::object(), served_first, webview);
  // Pickers take no arguments, so a bytes payload is served like an object.
  auto second = dispatch("pick_open_path", shell::Bytes{1}, served_second, webview);
  EXPECT_TRUE(served_first);
  EXPECT_TRUE(served_second);
  // Both dialogs must be open at once before either is closed; wait_open gives up after ten
  // seconds.
  ASSERT_TRUE(webview->dialogs->wait_open(2));

  // The main thread is free meanwhile.
  EXPECT_EQ(call("path_exists", Json{{"path", ""}}).body, "false");

  // The order in which the two requests reach the facility is not fixed, so the folder dialog is
  // found by its directory option. If it is at index 0, the file dialog is at 1.
  const bool directory_first = webview->dialogs->options_of(0).directory;
  // Close the file dialog first: its own call gets its answer; the folder call still waits.
  webview->dialogs->close(directory_first ? 1 : 0,
                          std::vector<std::string>{"/notes/a \"b\"\\c.md"});
  ASSERT_TRUE(second->wait_answered());
  // A zero-second wait checks, without blocking, that the folder call still has no answer.
  EXPECT_FALSE(first->wait_answered(std::chrono::seconds(0)));
  // Only the folder dialog is left, so it is at index 0 whichever order they arrived in. Closing
  // it with no choice answers "null".
  webview->dialogs->close(0, std::nullopt);
  ASSERT_TRUE(first->wait_answered());

  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stray second answer shows up
  std::lock_guard lock_first(first->mutex);
  std::lock_guard lock_second(second->mutex);
  ASSERT_EQ(first->answers.size(), 1u);
  ASSERT_EQ(second->answers.size(), 1u);
  EXPECT_TRUE(first->answers[0].ok);
  EXPECT_EQ(first->answers[0].body, "null");
  EXPECT_TRUE(second->answers[0].ok);
  // The chosen path comes back as JSON text, with its quotes and backslash escaped.
  EXPECT_EQ(second->answers[0].body, R"("/notes/a \"b\"\\c.md")");
}

TEST(Dispatcher, PickersAskForTheirDialogs) {
  struct Case {
    const char* command;
    std::string title;
    bool directory;
    std::vector<shell::FileFilter> filters;
  };
  // Each picker's title, kind and filters are fixed by the command; the payload's "title" never
  // reaches the dialog.
  const Case cases[] = {
      {"pick_open_path",
       "Ouvrir un fichier",
       false,
       {{"Notes", {"md", "markdown", "txt"}}, {"Tous les fichiers", {"*"}}}},
      {"pick_directory", "Choisir un dossier de notes", true, {}},
  };
  for (const auto& c : cases) {
    auto webview = std::make_shared<FakeWebview>();
    bool served = false;
    auto record = dispatch(c.command, Json{{"title", "ignored"}}, served, webview);
    ASSERT_TRUE(webview->dialogs->wait_open(1));
    const auto options = webview->dialogs->options_of(0);
    EXPECT_EQ(options.title, c.title);
    EXPECT_EQ(options.directory, c.directory);
    EXPECT_FALSE(options.multiple);
    EXPECT_FALSE(options.default_path.has_value());
    ASSERT_EQ(options.filters.size(), c.filters.size());
    for (std::size_t i = 0; i < c.filters.size(); ++i) {
      EXPECT_EQ(options.filters[i].name, c.filters[i].name);
      EXPECT_EQ(options.filters[i].extensions, c.filters[i].extensions);
    }
    // A choice that is no valid text is answered with replacement characters.
    webview->dialogs->close(0, std::vector<std::string>{"/n/\xff.md"});
    ASSERT_TRUE(record->wait_answered());
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->answers.at(0).body, "\"/n/\xEF\xBF\xBD.md\"");
  }
}

TEST(Dispatcher, PickerDroppedByTheFacilityStillAnswersNull) {
  auto webview = std::make_shared<FakeWebview>();
  bool served = false;
  auto record = dispatch("pick_directory", Json::object(), served, webview);
  ASSERT_TRUE(webview->dialogs->wait_open(1));
  {
    std::lock_guard lock(webview->dialogs->mutex);
    // Clearing destroys the stored done callback without calling it. The call must still be
    // answered, with "null".
    webview->dialogs->pending.clear();  // the application closes; the request is destroyed
  }
  ASSERT_TRUE(record->wait_answered());
  std::lock_guard lock(record->mutex);
  EXPECT_EQ(record->answers.at(0).body, "null");
}

TEST(Dispatcher, ChatIsHandedToItsTaskAndAnsweredOnce) {
  bool served = false;
  auto record = dispatch("ollama_chat", Json{{"model", "m"}}, served);
  EXPECT_TRUE(served);
  // The only argument is a model. The test expects a single failed answer within thirty seconds,
  // then waits 50 ms to catch any second answer.
  ASSERT_TRUE(record->wait_answered(std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(record->mutex);
  ASSERT_EQ(record->answers.size(), 1u);
  EXPECT_FALSE(record->answers[0].ok);
}

}  // namespace
}  // namespace vb::commands::testing
