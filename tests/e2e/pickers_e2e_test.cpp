// The native pickers driven in the real file chooser: cancelled, chosen, and two at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kOpenTitle = "^Ouvrir un fichier$";
constexpr const char* kFolderTitle = "^Choisir un dossier de notes$";

bool is_chooser(const WindowInfo& w) {
  return w.width > 200 && w.height > 200;
}

std::optional<WindowInfo> wait_chooser(Session& session, const char* title) {
  return session.x11().wait_window(title, 20s, is_chooser);
}

bool wait_closed(Session& session, const WindowInfo& dialog) {
  for (int i = 0; i < 100; ++i) {
    auto open = session.x11().windows(dialog.title.empty() ? ".*" : "^" + dialog.title + "$");
    if (std::none_of(open.begin(), open.end(),
                     [&](const WindowInfo& w) { return w.id == dialog.id; })) {
      return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

enum class Choice { file, folder };

// Typing the path races the chooser's completion; pasting it into the location bar does not.
testing::AssertionResult choose_path(Session& session, const WindowInfo& dialog,
                                     const std::string& path, Choice choice) {
  auto& x11 = session.x11();
  auto failed = [](const std::string& why) { return testing::AssertionFailure() << why; };
  // With a closing "/" the folder chooser takes the folder itself.
  if (auto set = x11.set_clipboard(choice == Choice::folder ? path + "/" : path); !set) {
    return failed(set.error());
  }
  // Both choosers open at the same place: the click must land on this one.
  auto raised = run_tool(
      {"/usr/bin/env", "DISPLAY=" + x11.display(), "/usr/bin/xdotool", "windowraise", dialog.id},
      "", 10s);
  if (!raised) return failed(raised.error());
  // The chooser starts on the recent files, where its Open button stays insensitive and Return
  // does nothing: "Home", the second place of the sidebar, leaves that view.
  if (auto clicked = x11.click(dialog, 60, 56); !clicked) return failed(clicked.error());
  std::this_thread::sleep_for(300ms);
  for (const char* keys : {"ctrl+l", "ctrl+a", "ctrl+v"}) {
    if (auto pressed = x11.press_keys(dialog, keys); !pressed) return failed(pressed.error());
    std::this_thread::sleep_for(150ms);
  }
  (void)session.screenshot(choice == Choice::folder ? "folder-pasted" : "file-pasted");
  if (auto pressed = x11.press_keys(dialog, "Return"); !pressed) return failed(pressed.error());
  return testing::AssertionSuccess();
}

TEST(E2ePickers, EscapeCancelsEachPickerWithNull) {
  Session session;
  ASSERT_TRUE(session.open(page_url("pickers.html?plan=one"))) << session.diagnostics();

  struct Step {
    const char* title;
    const char* command;
  };
  for (const auto& [title, command] :
       {Step{kFolderTitle, "pick_directory"}, Step{kOpenTitle, "pick_open_path"}}) {
    SCOPED_TRACE(command);
    auto dialog = wait_chooser(session, title);
    ASSERT_TRUE(dialog) << "no chooser titled " << title << session.diagnostics();
    std::this_thread::sleep_for(500ms);  // let it paint before the picture
    auto shot = session.screenshot(std::string(command) + "-open");
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_FALSE(session.report_count(command)) << "answered before the dialog closed";
    ASSERT_TRUE(session.x11().press_keys(*dialog, "Escape"));
    auto report = session.wait_report(command);
    ASSERT_TRUE(report) << session.diagnostics();
    EXPECT_EQ((*report)["result"], answered(nullptr));
    EXPECT_TRUE(wait_closed(session, *dialog));
  }
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

TEST(E2ePickers, TwoPickersAtOnceEachAnswerTheirOwnCall) {
  Session session;
  const fs::path notes = session.home() / "carnet de notes";
  const fs::path note = notes / "première.md";
  fs::create_directories(notes / "sous-dossier");
  std::ofstream(note) << "# note\n";

  auto dialogs_open = std::make_shared<std::atomic<bool>>(false);
  session.routes().Get("/dialogs", [dialogs_open](const httplib::Request&, httplib::Response& res) {
    res.set_content(*dialogs_open ? "open" : "waiting", "text/plain");
  });
  ASSERT_TRUE(session.open(page_url("pickers.html?plan=both"))) << session.diagnostics();

  auto file_dialog = wait_chooser(session, kOpenTitle);
  ASSERT_TRUE(file_dialog) << session.diagnostics();
  auto folder_dialog = wait_chooser(session, kFolderTitle);
  ASSERT_TRUE(folder_dialog) << session.diagnostics();
  EXPECT_NE(file_dialog->id, folder_dialog->id);
  *dialogs_open = true;

  // Synchronous commands answer at once while both choosers wait.
  auto sync = session.wait_report("sync");
  ASSERT_TRUE(sync) << session.diagnostics();
  EXPECT_EQ((*sync)["answers"], 10) << *sync;
  EXPECT_LT((*sync)["slowest_ms"].get<double>(), 1000) << *sync;
  EXPECT_EQ(session.report_count("pick_open_path") + session.report_count("pick_directory"), 0u);
  ASSERT_TRUE(session.screenshot("two-choosers"));

  // The folder first: the file chooser's call must still be waiting after it.
  ASSERT_TRUE(
      choose_path(session, *folder_dialog, (notes / "sous-dossier").string(), Choice::folder));
  auto folder = session.wait_report("pick_directory");
  if (!folder) (void)session.screenshot("folder-unanswered");
  ASSERT_TRUE(folder) << session.diagnostics();
  EXPECT_EQ((*folder)["result"], answered((notes / "sous-dossier").string()));
  EXPECT_EQ(session.report_count("pick_open_path"), 0u);

  ASSERT_TRUE(choose_path(session, *file_dialog, note.string(), Choice::file));
  auto file = session.wait_report("pick_open_path");
  if (!file) (void)session.screenshot("file-unanswered");
  ASSERT_TRUE(file) << session.diagnostics();
  EXPECT_EQ((*file)["result"], answered(note.string()));
  EXPECT_TRUE(wait_closed(session, *file_dialog));
  EXPECT_TRUE(wait_closed(session, *folder_dialog));
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

}  // namespace
}  // namespace vb::e2e
