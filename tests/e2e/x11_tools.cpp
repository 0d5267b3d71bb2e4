/*
 * Drives the test display through external X tools, each run as a child under /usr/bin/env with
 * DISPLAY set to the stored name and a 10 second limit. run turns any exit other than a clean 0
 * into a failure carrying the tool's output. The window, input and clipboard helpers build on run,
 * and wait_window polls windows() until its predicate accepts one.
 */
#include "x11_tools.hpp"

#include <sys/wait.h>

#include <sstream>

#include "child_process.hpp"

namespace vb::e2e {
namespace {

constexpr auto kToolTimeout = std::chrono::seconds(10);

}  // namespace

vb::Result<std::string> X11Tools::run(const std::vector<std::string>& argv,
                                      const std::string& input) const {
  std::vector<std::string> full = {"/usr/bin/env", "DISPLAY=" + display_};
  full.insert(full.end(), argv.begin(), argv.end());
  auto result = run_tool(full, input, kToolTimeout);
  if (!result) return vb::fail(result.error());
  // Only a normal exit with status 0 counts as success; the error names the tool, how it ended and
  // everything it printed.
  if (!WIFEXITED(result->status) || WEXITSTATUS(result->status) != 0) {
    return vb::fail(argv[0] + " " + describe_wait_status(result->status) + ": " + result->output);
  }
  return std::move(result->output);
}

vb::Status<> X11Tools::screenshot(const std::string& png_path) const {
  // /usr/bin explicitly: a differently behaving `convert`/`import` may sit earlier in PATH.
  auto done = run({"/usr/bin/import", "-display", display_, "-window", "root", png_path});
  if (!done) return vb::fail(done.error());
  return vb::ok();
}

vb::Result<std::string> X11Tools::pixel(const std::string& png_path, int x, int y) const {
  // For x=3, y=5 the format is "%[hex:p{3,5}]", so convert prints that one pixel's colour as hex.
  const std::string format = "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]";
  auto out = run({"/usr/bin/convert", png_path, "-format", format, "info:"});
  if (!out) return vb::fail(out.error());
  std::string hex = *out;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ')) hex.pop_back();
  // Some ImageMagick versions add the alpha byte.
  if (hex.size() == 8) hex.resize(6);
  return hex;
}

std::optional<WindowInfo> X11Tools::main_window(std::chrono::milliseconds timeout) const {
  // Accepts only a window titled exactly like the product and sized 1400 by 900, so other windows
  // with the same title are passed over.
  return wait_window("^Zelvanto Vorbeline$", timeout,
                     [](const WindowInfo& w) { return w.width == 1400 && w.height == 900; });
}

std::vector<WindowInfo> X11Tools::windows(const std::string& title_regex) const {
  std::vector<WindowInfo> out;
  auto ids = run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title_regex});
  if (!ids) return out;  // xdotool exits with 1 when nothing matches
  std::istringstream lines(*ids);
  std::string id;
  while (std::getline(lines, id)) {
    if (id.empty()) continue;
    WindowInfo info;
    info.id = id;
    // Each id costs two more tool runs; if either fails, the window is still listed, with an empty
    // title or zero geometry.
    if (auto title = run({"/usr/bin/xdotool", "getwindowname", id})) {
      info.title = *title;
      if (!info.title.empty() && info.title.back() == '\n') info.title.pop_back();
    }
    // --shell prints WINDOW=, X=, Y=, WIDTH=, HEIGHT=, SCREEN= lines.
    if (auto geometry = run({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id})) {
      std::istringstream fields(*geometry);
      std::string line;
      while (std::getline(fields, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // atoi reads the digits after '=' and gives 0 for text that is not a number; keys other
        // than the four below are ignored.
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") info.x = value;
        if (key == "Y") info.y = value;
        if (key == "WIDTH") info.width = value;
        if (key == "HEIGHT") info.height = value;
      }
    }
    out.push_back(std::move(info));
  }
  return out;
}

vb::Status<> X11Tools::press_keys(const WindowInfo& window, const std::string& keys) const {
  // No window manager runs on the virtual display: focus the window directly.
  auto done = run(
      {"/usr/bin/xdotool", "windowfocus", "--sync", window.id, "key", "--clearmodifiers", keys});
  if (!done) return vb::fail(done.error());
  return vb::ok();
}

vb::Status<> X11Tools::type_text(const WindowInfo& window, const std::string& text) const {
  auto done =
      run({"/usr/bin/xdotool", "windowfocus", "--sync", window.id, "type", "--delay", "20", text});
  if (!done) return vb::fail(done.error());
  return vb::ok();
}

vb::Status<> X11Tools::click(const WindowInfo& window, int x, int y) const {
  auto done = run({"/usr/bin/xdotool", "mousemove", "--window", window.id, std::to_string(x),
                   std::to_string(y), "click", "1"});
  if (!done) return vb::fail(done.error());
  return vb::ok();
}

vb::Result<std::string> X11Tools::clipboard() const {
  // Returns xsel's output unchanged, with no trimming, unlike pixel and the window titles.
  return run({"/usr/bin/xsel", "--clipboard", "--output"});
}

vb::Status<> X11Tools::set_clipboard(const std::string& text) const {
  // xsel forks a server that holds the selection; it must outlive this call.
  std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + display_, "/usr/bin/xsel",
                                   "--clipboard", "--input"};
  // Builds the env prefix itself instead of calling run, so it can pass leave_group; the text
  // reaches xsel on its standard input.
  auto result = run_tool(argv, text, kToolTimeout, /*leave_group=*/true);
  if (!result) return vb::fail(result.error());
  if (!WIFEXITED(result->status) || WEXITSTATUS(result->status) != 0) {
    return vb::fail("xsel " + describe_wait_status(result->status) + ": " + result->output);
  }
  return vb::ok();
}

}  // namespace vb::e2e
