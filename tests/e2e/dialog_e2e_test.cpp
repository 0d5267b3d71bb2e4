// alert and confirm as a page meets them: alert shows the message dialog, confirm is refused.

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

bool is_dialog(const WindowInfo& w) {
  // The main window is 1400 x 900; GTK also maps 1 x 1 helper windows.
  return w.width > 50 && w.width < 1000 && w.height > 30 && w.height < 700;
}

TEST(E2eDialogs, AlertShowsTheMessageDialogAndConfirmIsRefused) {
  Session session;
  ASSERT_TRUE(session.open(page_url("dialogs.html"))) << session.diagnostics();

  auto confirmed = session.wait_report("confirm");
  ASSERT_TRUE(confirmed) << session.diagnostics();
  EXPECT_EQ((*confirmed)["result"],
            (Json{{"ok", false}, {"error", "Command plugin:dialog|confirm not allowed by ACL"}}));

  ASSERT_TRUE(session.wait_report("alert-called")) << session.diagnostics();
  auto dialog = session.x11().wait_window("^Zelvanto Vorbeline$", 20s, is_dialog);
  ASSERT_TRUE(dialog) << "no message dialog appeared" << session.diagnostics();
  // The page's first paint may come after the dialog: wait for its background colour.
  auto window = session.x11().main_window(5s);
  ASSERT_TRUE(window) << session.diagnostics();
  bool painted = false;
  for (int attempt = 0; attempt < 20 && !painted; ++attempt) {
    auto shot = session.screenshot("alert-dialog");
    ASSERT_TRUE(shot) << shot.error();
    auto colour = session.x11().pixel(*shot, window->x + 700, window->y + 200);
    painted = colour && *colour == "204060";
    if (!painted) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(painted) << "the page never showed behind the dialog";

  // The page keeps running while the dialog is open.
  std::size_t ticks = session.report_count("tick");
  EXPECT_TRUE(session.wait_report_count("tick", ticks + 2, 5s)) << session.diagnostics();

  ASSERT_TRUE(session.x11().press_keys(*dialog, "Return"));
  auto is_that_dialog = [&](const WindowInfo& w) { return w.id == dialog->id; };
  bool closed = false;
  for (int i = 0; i < 50 && !closed; ++i) {
    auto open_windows = session.x11().windows("^Zelvanto Vorbeline$");
    closed = std::none_of(open_windows.begin(), open_windows.end(), is_that_dialog);
    if (!closed) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(closed) << "Return did not close the dialog";
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

}  // namespace
}  // namespace vb::e2e
