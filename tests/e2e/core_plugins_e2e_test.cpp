// The shell's core plugins as the main window's page meets them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

Json ok(const Json& value) {
  return Json{{"ok", true}, {"value", value}};
}
Json err(const std::string& text) {
  return Json{{"ok", false}, {"error", text}};
}

TEST(E2eCorePlugins, EachPluginAnswersFromTheMainWindow) {
  Session session;
  ASSERT_TRUE(session.open(page_url("core_plugins.html"))) << session.diagnostics();
  auto report = session.wait_report("core", 40s);
  ASSERT_TRUE(report) << session.diagnostics();
  const Json& r = (*report)["r"];
  SCOPED_TRACE(r.dump(1));

  EXPECT_EQ(r["has_groups"], true);
  EXPECT_EQ(r["app.version"], ok("0.1.0"));
  EXPECT_EQ(r["app.name"], ok("Zelvanto Vorbeline"));
  EXPECT_EQ(r["app.trama_version"], ok("0.1.0"));
  EXPECT_EQ(r["app.identifier"], ok("com.zelvanto.vorbeline"));
  EXPECT_EQ(r["app.bundle_type"], ok(nullptr));
  EXPECT_EQ(r["app.supports_multiple_windows"], ok(true));

  const double scale = r["scale"]["value"].get<double>();
  EXPECT_EQ(r["inner_size"], ok(Json{{"width", 1400 * scale}, {"height", 900 * scale}}));
  EXPECT_EQ(r["title"], ok("Zelvanto Vorbeline"));
  EXPECT_EQ(r["is_resizable"], ok(true));
  EXPECT_EQ(r["all_windows"], ok(Json::array({"main"})));
  EXPECT_EQ(r["all_webviews"], ok(Json::array({{{"label", "main"}, {"window_label", "main"}}})));
  ASSERT_TRUE(r["monitors"]["value"].is_array());
  ASSERT_FALSE(r["monitors"]["value"].empty());
  EXPECT_TRUE(r["monitors"]["value"][0]["work_area"]["size"].contains("width"));
  EXPECT_EQ(r["other_window"], err("window `nope` not found"));
  EXPECT_EQ(r["bad_label"], err("invalid args `label` for command `title`: invalid type: integer "
                                "`5`, expected a string"));

  // Events: the emit and the emit_to aimed at this window arrive, the one aimed elsewhere not.
  ASSERT_TRUE(r["listen"]["ok"]) << r["listen"];
  const Json& received = r["received"];
  ASSERT_EQ(received.size(), 2u) << received;
  EXPECT_EQ(received[0]["event"], "ping");
  EXPECT_EQ(received[0]["payload"], Json({{"n", 1}}));
  EXPECT_EQ(received[1]["payload"], Json({{"n", 2}}));
  EXPECT_EQ(received[0]["id"], r["listen"]["value"]);
  EXPECT_EQ(r["unlisten"], ok(nullptr));
  EXPECT_EQ(r["received_after_unlisten"], 2) << "unlisten stops delivery";
  EXPECT_FALSE(r["bad_event"]["ok"]);

  // Images.
  EXPECT_EQ(r["image_size"], ok(Json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(r["image_rgba"], Json::array({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r["png_size"], ok(Json{{"width", 1}, {"height", 1}}));
  EXPECT_FALSE(r["png_truncated"]["ok"]);
  EXPECT_EQ(r["image_mismatch"], err("image of 1x1 needs 4 RGBA bytes, got 3"));
  EXPECT_EQ(r["image_missing"], err("No such file or directory (os error 2)"));
  EXPECT_EQ(r["close"], ok(nullptr));
  EXPECT_FALSE(r["size_after_close"]["ok"]) << "a closed image is gone";

  // Paths.
  EXPECT_EQ(r["join"], ok("/a/c/d.txt"));
  EXPECT_EQ(r["basename"], ok("d"));
  const std::string app_data = r["app_data"].value("value", "");
  EXPECT_TRUE(app_data.starts_with(session.home().string())) << app_data;
  EXPECT_TRUE(app_data.ends_with("/com.zelvanto.vorbeline")) << app_data;
  EXPECT_EQ(r["bad_dir"], err("invalid args `directory` for command `resolve_directory`: unknown "
                              "base folder `nowhere`"));

  // Menus.
  EXPECT_EQ(r["set_window_menu"], ok(nullptr));
  ASSERT_TRUE(r["items"]["ok"]);
  ASSERT_EQ(r["items"]["value"].size(), 2u);
  EXPECT_EQ(r["items"]["value"][0]["kind"], "Submenu");
  EXPECT_EQ(r["get_wrap"]["value"]["kind"], "Check");
  EXPECT_EQ(r["get_wrap"]["value"]["id"], "wrap");
  EXPECT_EQ(r["is_checked"], ok(true));
  EXPECT_EQ(r["text"], ok("Ouvrir…"));
  EXPECT_FALSE(r["check_on_plain"]["ok"]);
  EXPECT_FALSE(r["self_append"]["ok"]);
  EXPECT_EQ(r["nsapp"], err("`set_as_help_menu_for_nsapp` is only available on macOS"));
  EXPECT_EQ(r["bad_accelerator"], err("accelerator `Ctrl+Nope` has an unknown key `Nope`"));
  EXPECT_GT(r["position_after"]["value"]["y"].get<int>(),
            r["position_before"]["value"]["y"].get<int>())
      << "the menu bar sits above the web view";

  for (const char* key :
       {"plugin:window|set_title", "plugin:webview|print", "plugin:app|app_hide"}) {
    EXPECT_EQ(r[key], err("Command " + std::string(key) + " not allowed by ACL"));
  }
  EXPECT_EQ(r["plugin:tray|new"], err("plugin tray not found"));

  auto shot = session.screenshot("menu_bar");
  EXPECT_TRUE(shot) << session.diagnostics();

  // Below the minimum size: the window keeps 480 x 400.
  auto window = session.x11().main_window(5s);
  ASSERT_TRUE(window) << session.diagnostics();
  const std::string resize =
      "DISPLAY=" + session.x11().display() + " xdotool windowsize " + window->id + " 200 150";
  ASSERT_EQ(std::system(resize.c_str()), 0);
  auto shrunk = session.wait_report("shrunk", 30s);
  ASSERT_TRUE(shrunk) << session.diagnostics();
  EXPECT_GE((*shrunk)["size"]["width"].get<double>(), 480 * scale) << *shrunk;
  EXPECT_GE((*shrunk)["size"]["height"].get<double>(), 400 * scale) << *shrunk;
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

// Whether anything but the page's white shows in the lower part of the window (where the
// inspector docks), scanned down the middle column.
bool lower_part_drawn(Session& session, const std::string& label, const WindowInfo& window) {
  auto shot = session.screenshot(label);
  if (!shot) return false;
  for (int y = window.y + window.height * 6 / 10; y < window.y + window.height - 4; y += 8) {
    auto colour = session.x11().pixel(*shot, window.x + window.width / 2, y);
    if (colour && *colour != "FFFFFF") return true;
  }
  return false;
}

// The inspector loads in its own time: look again until `drawn` holds or `timeout` passes.
bool settles_to(Session& session, const std::string& label, const WindowInfo& window, bool drawn,
                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (lower_part_drawn(session, label, window) == drawn) return true;
    std::this_thread::sleep_for(300ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST(E2eCorePlugins, DevtoolsToggleTheInspector) {
  Session session;
  ASSERT_TRUE(session.open(page_url("core_plugins.html?devtools=1"))) << session.diagnostics();
  auto window = session.x11().main_window(10s);
  ASSERT_TRUE(window) << session.diagnostics();
  ASSERT_TRUE(session.wait_report("devtools-before")) << session.diagnostics();
  EXPECT_FALSE(lower_part_drawn(session, "before", *window));

  auto open = session.wait_report("devtools-open");
  ASSERT_TRUE(open) << session.diagnostics();
  EXPECT_EQ((*open)["open"], ok(nullptr));
  EXPECT_TRUE(settles_to(session, "open", *window, true, 12s)) << "the inspector shows";

  auto closed = session.wait_report("devtools-closed");
  ASSERT_TRUE(closed) << session.diagnostics();
  EXPECT_EQ((*closed)["close"], ok(nullptr));
  EXPECT_TRUE(settles_to(session, "closed", *window, false, 5s)) << "the second toggle hides it";
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

}  // namespace
}  // namespace vb::e2e
