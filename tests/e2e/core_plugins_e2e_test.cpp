// The shell's core plugins as the main window's page meets them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

// Runs the real program against pages that post JSON reports back to the Session, and compares the
// reports' fields with answers built by answered and failed_with. The first test reads one "core"
// report covering the app, window, event, image, path and menu commands, called both raw and
// through the page's functions. It then shrinks the window below its minimum with xdotool and
// waits for a "shrunk" report. The second writes a small icon file, opens a page of hostile calls,
// and checks each row's outcome, time and memory in the order the rows arrive, with memory read
// from /proc by memory_of. The third answers a /devtools-seen route, so the page toggles the
// inspector only after the test has checked the screenshot for the current step.
TEST(E2eCorePlugins, EachPluginAnswersFromTheMainWindow) {
  Session session;
  ASSERT_TRUE(session.open(page_url("core_plugins.html"))) << session.diagnostics();
  // The page sends a single report named "core", and its "r" object holds every result checked
  // below.
  auto report = session.wait_report("core", 40s);
  ASSERT_TRUE(report) << session.diagnostics();
  const Json& r = (*report)["r"];
  // Dumps the whole result object, indented by 1, into every failure message below, so one failing
  // expectation also shows all the other answers.
  SCOPED_TRACE(r.dump(1));

  EXPECT_EQ(r["has_groups"], true);
  EXPECT_EQ(r["app.version"], answered("0.1.0"));
  EXPECT_EQ(r["app.name"], answered("Zelvanto Vorbeline"));
  EXPECT_EQ(r["app.trama_version"], answered("0.1.0"));
  EXPECT_EQ(r["app.identifier"], answered("com.zelvanto.vorbeline"));
  EXPECT_EQ(r["app.bundle_type"], answered(nullptr));
  EXPECT_EQ(r["app.supports_multiple_windows"], answered(true));

  // Sizes come back in physical pixels, so the expected 1400 x 900 is scaled by the reported
  // factor: at scale 2 the check expects 2800 x 1800.
  const double scale = r["scale"]["value"].get<double>();
  EXPECT_EQ(r["inner_size"], answered(Json{{"width", 1400 * scale}, {"height", 900 * scale}}));
  EXPECT_EQ(r["title"], answered("Zelvanto Vorbeline"));
  EXPECT_EQ(r["is_resizable"], answered(true));
  EXPECT_EQ(r["all_windows"], answered(Json::array({"main"})));
  EXPECT_EQ(r["all_webviews"],
            answered(Json::array({{{"label", "main"}, {"window_label", "main"}}})));
  // What the monitors hold depends on the display, so only the shape is checked: a non-empty array
  // whose first entry has a work area width.
  ASSERT_TRUE(r["monitors"]["value"].is_array());
  ASSERT_FALSE(r["monitors"]["value"].empty());
  EXPECT_TRUE(r["monitors"]["value"][0]["work_area"]["size"].contains("width"));
  // Error texts are compared whole, so any change in the shell's wording fails these checks.
  EXPECT_EQ(r["other_window"], failed_with("window `nope` not found"));
  EXPECT_EQ(r["bad_label"],
            failed_with("invalid args `label` for command `title`: invalid type: integer "
                        "`5`, expected a string"));

  // Events: the emit and the emit_to aimed at this window arrive, the one aimed elsewhere not.
  ASSERT_TRUE(r["listen"]["ok"]) << r["listen"];
  const Json& received = r["received"];
  // ASSERT rather than EXPECT, because indexes 0 and 1 are read next.
  ASSERT_EQ(received.size(), 2u) << received;
  EXPECT_EQ(received[0]["event"], "ping");
  EXPECT_EQ(received[0]["payload"], Json({{"n", 1}}));
  EXPECT_EQ(received[1]["payload"], Json({{"n", 2}}));
  // The delivered event carries the id that the listen call returned, which ties the delivery to
  // that listener.
  EXPECT_EQ(received[0]["id"], r["listen"]["value"]);
  EXPECT_EQ(r["unlisten"], answered(nullptr));
  // The count is still 2 after unlisten, so no later emit reached the removed listener.
  EXPECT_EQ(r["received_after_unlisten"], 2) << "unlisten stops delivery";
  EXPECT_FALSE(r["bad_event"]["ok"]);

  // Images.
  EXPECT_EQ(r["image_size"], answered(Json{{"width", 2}, {"height", 1}}));
  // A 2 x 1 image holds 2 * 1 * 4 = 8 RGBA bytes, and they come back exactly as given.
  EXPECT_EQ(r["image_rgba"], Json::array({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r["png_size"], answered(Json{{"width", 1}, {"height", 1}}));
  EXPECT_FALSE(r["png_truncated"]["ok"]);
  // A 1 x 1 image needs 1 * 1 * 4 = 4 bytes, and the page supplied 3.
  EXPECT_EQ(r["image_mismatch"], failed_with("image of 1x1 needs 4 RGBA bytes, got 3"));
  EXPECT_EQ(r["image_missing"], failed_with("No such file or directory (os error 2)"));
  EXPECT_EQ(r["close"], answered(nullptr));
  EXPECT_FALSE(r["size_after_close"]["ok"]) << "a closed image is gone";

  // Paths.
  EXPECT_EQ(r["join"], answered("/a/c/d.txt"));
  EXPECT_EQ(r["basename"], answered("d"));
  // value() yields "" when the answer has no "value", so both checks below fail with a message
  // instead of throwing.
  const std::string app_data = r["app_data"].value("value", "");
  EXPECT_TRUE(app_data.starts_with(session.home().string())) << app_data;
  EXPECT_TRUE(app_data.ends_with("/com.zelvanto.vorbeline")) << app_data;
  EXPECT_EQ(r["bad_dir"],
            failed_with("invalid args `directory` for command `resolve_directory`: unknown "
                        "base folder `nowhere`"));

  // Menus.
  EXPECT_EQ(r["set_window_menu"], answered(nullptr));
  ASSERT_TRUE(r["items"]["ok"]);
  // ASSERT first, because index 0 of the items is read next.
  ASSERT_EQ(r["items"]["value"].size(), 2u);
  EXPECT_EQ(r["items"]["value"][0]["kind"], "Submenu");
  EXPECT_EQ(r["get_wrap"]["value"]["kind"], "Check");
  EXPECT_EQ(r["get_wrap"]["value"]["id"], "wrap");
  EXPECT_EQ(r["is_checked"], answered(true));
  EXPECT_EQ(r["text"], answered("Ouvrir…"));
  EXPECT_FALSE(r["check_on_plain"]["ok"]);
  EXPECT_FALSE(r["self_append"]["ok"]);
  EXPECT_EQ(r["nsapp"], failed_with("`set_as_help_menu_for_nsapp` is only available on macOS"));
  EXPECT_EQ(r["bad_accelerator"], failed_with("accelerator `Ctrl+Nope` has an unknown key `Nope`"));
  // The web view's y position is larger once a window menu is set, because the menu bar takes room
  // above it.
  EXPECT_GT(r["position_after"]["value"]["y"].get<int>(),
            r["position_before"]["value"]["y"].get<int>())
      << "the menu bar sits above the web view";

  // The page functions: the same names in each group, and the answers of the commands they reach.
  const std::map<std::string, std::vector<std::string>> names = {
      {"app",
       {"bundleType", "identifier", "name", "onEvent", "supportsMultipleWindows", "tramaVersion",
        "version"}},
      {"event", {"emit", "emitTo", "listen", "once"}},
      {"image", {"fromBytes", "fromPath", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "createDefault",
        "get",
        "insert",
        "isChecked",
        "isEnabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "removeAt",
        "setAccelerator",
        "setAsAppMenu",
        "setAsHelpMenuForNsapp",
        "setAsWindowMenu",
        "setAsWindowsMenuForNsapp",
        "setChecked",
        "setEnabled",
        "setIcon",
        "setText",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "isAbsolute", "join", "normalize", "resolve",
        "resolveDirectory"}},
      {"resources", {"close"}},
      {"webview", {"getAll", "position", "size", "toggleDevtools"}},
      {"window", {"activityName",    "availableMonitors",
                  "currentMonitor",  "cursorPosition",
                  "getAllWindows",   "innerPosition",
                  "innerSize",       "isAlwaysOnTop",
                  "isClosable",      "isDecorated",
                  "isEnabled",       "isFocused",
                  "isFullscreen",    "isMaximizable",
                  "isMaximized",     "isMinimizable",
                  "isMinimized",     "isResizable",
                  "isVisible",       "monitorFromPoint",
                  "outerPosition",   "outerSize",
                  "primaryMonitor",  "scaleFactor",
                  "sceneIdentifier", "theme",
                  "title",           "toggleMaximize"}},
  };
  // The map converts to an object of arrays. Arrays compare element by element, so the page must
  // list each group's names in exactly this order.
  EXPECT_EQ(r["page_names"], Json(names));
  EXPECT_EQ(r["page_frozen"], true);
  EXPECT_EQ(r["page_version"], answered("0.1.0"));
  EXPECT_EQ(r["page_shell_version"], answered("0.1.0"));
  EXPECT_EQ(r["page_join"], answered("/a/c/d.txt"));
  EXPECT_EQ(r["page_basename"], answered("d"));
  // The page function must fail with the same error as the raw command did.
  EXPECT_EQ(r["page_bad_dir"], r["bad_dir"]);
  EXPECT_EQ(r["page_title"], answered("Zelvanto Vorbeline"));
  EXPECT_EQ(r["page_other_window"], failed_with("window `nope` not found"));
  // The page's list of web views must equal the raw getAll answer.
  EXPECT_EQ(r["page_webviews"], r["all_webviews"]);
  EXPECT_EQ(r["page_nsapp"],
            failed_with("`set_as_help_menu_for_nsapp` is only available on macOS"));
  EXPECT_EQ(r["page_image_rgba"], answered(Json::array({9, 8, 7, 6})));
  EXPECT_EQ(r["page_image_size"], answered(Json{{"width", 1}, {"height", 1}}));
  EXPECT_EQ(r["page_image_close"], answered(nullptr));
  EXPECT_EQ(r["page_emit"], answered(nullptr));
  EXPECT_EQ(r["page_heard_once"], Json::array({Json{{"n", 1}}})) << "once hears one event";

  // These commands exist but the ACL refuses them, and the expected text is built from the key
  // itself.
  for (const char* key :
       {"plugin:window|set_title", "plugin:webview|print", "plugin:app|app_hide"}) {
    EXPECT_EQ(r[key], failed_with("Command " + std::string(key) + " not allowed by ACL"));
  }
  // Here, unlike the rows above, the plugin is absent, so the refusal names the plugin rather than
  // the ACL.
  EXPECT_EQ(r["plugin:tray|new"], failed_with("plugin tray not found"));

  // Only the screenshot's success is checked here.
  auto shot = session.screenshot("menu_bar");
  EXPECT_TRUE(shot) << session.diagnostics();

  // Below the minimum size: the window keeps 480 x 400.
  auto window = session.x11().main_window(5s);
  ASSERT_TRUE(window) << session.diagnostics();
  // Asks the X server, through xdotool, to resize the main window to 200 x 150, which is below its
  // minimum. The command must exit with 0.
  const std::string resize =
      "DISPLAY=" + session.x11().display() + " xdotool windowsize " + window->id + " 200 150";
  ASSERT_EQ(std::system(resize.c_str()), 0);
  // After the resize, the page reports its size under "shrunk".
  auto shrunk = session.wait_report("shrunk", 30s);
  ASSERT_TRUE(shrunk) << session.diagnostics();
  // The minimum is in logical pixels, so at scale 2 the width must stay at least 960.
  EXPECT_GE((*shrunk)["size"]["width"].get<double>(), 480 * scale) << *shrunk;
  EXPECT_GE((*shrunk)["size"]["height"].get<double>(), 400 * scale) << *shrunk;
  // The program must also survive the refused shrink.
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

// The program's resident and peak memory in KiB, from /proc/<pid>/status.
struct Memory {
  // -1 marks a field whose line was never found, as happens when the status file cannot be opened.
  long resident = -1;
  long peak = -1;
};
// Reads the status file line by line. rfind(prefix, 0) == 0 tests for the prefix, and substr(6)
// drops the six characters of "VmRSS:" or "VmHWM:". stol skips the spaces and stops at " kB", so
// "VmRSS:   12345 kB" gives 12345.
Memory memory_of(pid_t pid) {
  Memory m;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.resident = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.peak = std::stol(line.substr(6));
  }
  return m;
}

// Each row is one hostile call that the page makes in a fixed order. The page reports each row
// with its result, the time it took and a ping taken right after.
TEST(E2eCorePlugins, HostileArgumentsGetClearAnswersQuickly) {
  Session session;
  // A 2 x 1 icon of 32-bit bitmap rows (the colour rows, then the mask rows).
  const auto ico = session.home() / "small.ico";
  {
    // The session's home may not exist yet, and the page needs the file before it starts.
    std::filesystem::create_directories(ico.parent_path());
    const unsigned char bytes[] = {
        0, 0, 1, 0, 1, 0,                                   // an icon directory of one entry
        2, 1, 0, 0, 1, 0, 32, 0, 56, 0, 0, 0, 22, 0, 0, 0,  // 2 x 1, 56 bytes at 22
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0,   // bitmap header: 2 x (1 + 1
                                                            // mask)
        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255,
        255, 0, 0, 255,  // red, then blue (BGRA)
        0, 0, 0, 0};     // the mask row
    // The temporary stream is flushed and closed at the end of this statement, before the page is
    // opened.
    std::ofstream(ico, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  const std::string png = std::string(VB_SOURCE_DIR) + "/icons/32x32.png";
  // Both file paths reach the page through its query, escaped.
  ASSERT_TRUE(session.open(page_url("hostile_plugins.html?ico=" + query_escape(ico.string()) +
                                    "&png=" + query_escape(png))))
      << session.diagnostics();
  // The memory baseline is taken only once the page is ready, so page loading is not counted as
  // growth.
  ASSERT_TRUE(session.wait_report("ready", 30s)) << session.diagnostics();
  const pid_t pid = session.program_pid();
  ASSERT_GT(pid, 0);
  const Memory start = memory_of(pid);
  ASSERT_GT(start.resident, 0);

  struct Row {
    std::string name;
    std::string error;  // a part of the refusal; empty: answered ok
    // Upper bound for the time the page measured for this row.
    double max_ms;
  };
  const std::string nest = "submenus nest at most 16 levels deep";
  std::vector<Row> rows = {
      {"menu-shared-twice", "is listed twice", 2000},
      {"menu-in-two-parents", "is already an item of a menu; remove it from there first", 2000},
      {"menu-chain-top-down", nest, 5000},
      {"menu-chain-bottom-up", nest, 5000},
  };
  // Eight batches of appends to a shown menu, named -0 to -7. The first and last are compared
  // after the loop.
  for (int b = 0; b < 8; ++b)
    rows.push_back({"menu-shown-appends-" + std::to_string(b), "", 15000});
  const std::vector<Row> rest = {
      {"menu-shown-batch-6000", "", 5000},
      {"menu-shown-past-the-limit", "a menu holds at most 10000 items", 2000},
      {"menu-shown-set-text", "", 15000},
      {"popup-at-1e300", "x and y must be finite numbers from -1000000 to 1000000", 2000},
      // Each shows the 200-item menu for real: GTK takes it down and lays it out again, 120 to
      // 170 ms a time on this kind of machine, so 15 s left no room.
      {"popup-at-repeated", "", 30000},
      {"popup-at-pointer-repeated", "", 15000},
      {"path-resolve-200000", "", 5000},
      {"image-png-bomb", "image of 16000x16000 is over the limit of 33554432 pixels", 3000},
      {"image-dev-zero", "the image file is over the limit of 67108864 bytes", 5000},
      {"image-ico-file", "", 3000},
      {"image-png-rgba", "", 3000},
      {"image-jpeg", "unsupported image format `jpeg`: only PNG and ICO are read", 2000},
      // Refused here, or by the call's own size rules before it gets here.
      {"dialog-4mb-message", "invalid args", 10000},
      {"dialog-20000-buttons", "more than 8 buttons", 3000},
      {"dialog-50000-filters", "more than 64 filters", 10000},
      // 300 ms of it the page's own wait.
      {"dialog-at-the-bounds", "", 1500},
  };
  // This order must match the page's, because row i waits for the (i + 1)-th row report.
  rows.insert(rows.end(), rest.begin(), rest.end());

  std::map<std::string, Memory> after;
  std::map<std::string, double> took;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // Waits until i + 1 row reports exist, so the rows are handled one by one as they arrive.
    ASSERT_TRUE(session.wait_report_count("row", i + 1, 60s)) << session.diagnostics();
    // Memory is sampled right after each row and kept by name for the comparisons after the loop.
    after[row.name] = memory_of(pid);
    Json got;
    // If a row name were reported twice, the last report would win.
    for (const Json& r : session.reports()) {
      if (r.value("name", "") == "row" && r.value("row", "") == row.name) got = r;
    }
    // If the newest report belongs to another row, no report carries this name, and got stays
    // null.
    ASSERT_TRUE(got.is_object()) << "rows out of order" << session.diagnostics();
    const Json& result = got["result"];
    // An empty error means success is expected. Otherwise, the refusal only has to contain the
    // given fragment.
    if (row.error.empty()) {
      EXPECT_EQ(result.value("ok", false), true) << result;
    } else {
      EXPECT_EQ(result.value("ok", true), false) << result;
      EXPECT_NE(result.value("error", "").find(row.error), std::string::npos) << result;
    }
    took[row.name] = got["ms"].get<double>();
    // Setting the variable to any value prints one line per row.
    if (std::getenv("VB_E2E_VERBOSE")) {
      std::printf("%-28s %7.0f ms  resident %ld KiB  peak %ld KiB\n", row.name.c_str(),
                  took[row.name], after[row.name].resident, after[row.name].peak);
    }
    EXPECT_LT(got["ms"].get<double>(), row.max_ms) << "ms";
    // The ping shows that the window still answers a simple call within a second after each row.
    EXPECT_GE(got["ping"].get<double>(), 0) << "the window answers right after";
    EXPECT_LT(got["ping"].get<double>(), 1000) << "the window answers right after";
  }
  ASSERT_TRUE(session.wait_report("done", 30s)) << session.diagnostics();
  EXPECT_TRUE(session.program_running()) << session.diagnostics();

  // Returns the row's result value, or a null Json when the row or its value is absent.
  const auto row_value = [&](const std::string& name) {
    for (const Json& r : session.reports()) {
      if (r.value("name", "") == "row" && r.value("row", "") == name) {
        return r["result"].value("value", Json());
      }
    }
    return Json();
  };
  // A 32 x 32 PNG gives 32 * 32 * 4 = 4096 RGBA bytes.
  EXPECT_EQ(row_value("image-png-rgba"), 32 * 32 * 4);
  EXPECT_EQ(row_value("image-ico-file"), (Json{{"width", 2}, {"height", 1}}));
  // Appends to a shown menu cost the same at 4,000 items as at the start.
  EXPECT_LT(took["menu-shown-appends-7"], 3 * took["menu-shown-appends-0"] + 1000)
      << took["menu-shown-appends-0"] << " ms for the first 500";
  // Popups go when they close or are replaced: 400 of a 200-item menu leave little behind.
  EXPECT_LT(after["popup-at-pointer-repeated"].resident - after["popup-at-1e300"].resident,
            60 * 1024)
      << "KiB";
  // A bomb, a device and the huge arguments never made the program balloon.
  const Memory end = memory_of(pid);
  // VmHWM is the high-water mark over the whole run. It must stay within 200 * 1024 KiB of the
  // resident size after the path row, so the rows after it never made memory spike.
  EXPECT_LT(end.peak - after["path-resolve-200000"].resident, 200 * 1024) << "KiB at the peak";
  // Net growth over the whole test must stay under 300 MiB.
  EXPECT_LT(end.resident - start.resident, 300 * 1024) << "KiB";
  // The row's total time divided by 100 gives the per-popup figure that is written into the test's
  // XML output.
  RecordProperty("popup_at_ms", std::to_string(took["popup-at-repeated"] / 100));
  std::printf(
      "resident KiB: start %ld, end %ld, peak %ld; popup at: %.1f ms each; appends: "
      "%.0f ms first 500, %.0f ms last 500\n",
      start.resident, end.resident, end.peak, took["popup-at-repeated"] / 100,
      took["menu-shown-appends-0"], took["menu-shown-appends-7"]);
}

// Whether anything but the page's white shows in the lower part of the window (where the
// inspector docks), scanned down the middle column.
bool lower_part_drawn(Session& session, const std::string& label, const WindowInfo& window) {
  auto shot = session.screenshot(label);
  // A failed screenshot counts as nothing drawn.
  if (!shot) return false;
  // Scans from 60% of the height down to 4 px above the bottom, every 8 px. For y 0 and height
  // 900, that is y = 540, 548, ... up to 892.
  for (int y = window.y + window.height * 6 / 10; y < window.y + window.height - 4; y += 8) {
    auto colour = session.x11().pixel(*shot, window.x + window.width / 2, y);
    // Pixels that cannot be read are skipped. Any colour other than white means something is
    // drawn.
    if (colour && *colour != "FFFFFF") return true;
  }
  return false;
}

// The inspector loads in its own time: look again until `drawn` holds or `timeout` passes.
bool settles_to(Session& session, const std::string& label, const WindowInfo& window, bool drawn,
                std::chrono::milliseconds timeout) {
  // The do-while looks at least once, even with a zero timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (lower_part_drawn(session, label, window) == drawn) return true;
    // Waits 300 ms between screenshots.
    std::this_thread::sleep_for(300ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The page toggles the inspector twice and reports each step. The test checks the lower part of
// the window after each one.
TEST(E2eCorePlugins, DevtoolsToggleTheInspector) {
  Session session;
  // The page moves on to the next toggle only once the test has looked at the current state.
  auto seen = std::make_shared<std::set<std::string>>();
  auto seen_lock = std::make_shared<std::mutex>();
  session.routes().Get(
      "/devtools-seen", [seen, seen_lock](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(*seen_lock);
        // Answers "yes" once the step named by the step parameter has been marked, and "no" until
        // then.
        res.set_content(seen->count(req.get_param_value("step")) ? "yes" : "no", "text/plain");
      });
  auto mark_seen = [&](const std::string& step) {
    std::lock_guard lock(*seen_lock);
    seen->insert(step);
  };
  ASSERT_TRUE(session.open(page_url("core_plugins.html?devtools=1"))) << session.diagnostics();
  auto window = session.x11().main_window(10s);
  ASSERT_TRUE(window) << session.diagnostics();
  ASSERT_TRUE(session.wait_report("devtools-before")) << session.diagnostics();
  // A busy machine may report before the page is first painted over the window's background.
  EXPECT_TRUE(settles_to(session, "before", *window, false, 30s)) << "the page shows alone";
  mark_seen("before");

  auto open = session.wait_report("devtools-open");
  ASSERT_TRUE(open) << session.diagnostics();
  EXPECT_EQ((*open)["open"], answered(nullptr));
  // The inspector is given longer than the other steps to appear, because it loads in its own
  // time.
  EXPECT_TRUE(settles_to(session, "open", *window, true, 60s)) << "the inspector shows";
  mark_seen("open");

  auto closed = session.wait_report("devtools-closed");
  ASSERT_TRUE(closed) << session.diagnostics();
  EXPECT_EQ((*closed)["close"], answered(nullptr));
  // The second toggle must bring back the page alone.
  EXPECT_TRUE(settles_to(session, "closed", *window, false, 30s)) << "the second toggle hides it";
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

}  // namespace
}  // namespace vb::e2e
