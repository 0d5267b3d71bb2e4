#pragma once
// Screenshots, window lookup and input on the test display, through ImageMagick's import,
// xdotool and xsel (Debian packages imagemagick, xdotool, xsel).

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace vb::e2e {

struct WindowInfo {
  std::string id;  // X window id in decimal, as xdotool prints it
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
};

class X11Tools {
 public:
  explicit X11Tools(std::string display) : display_(std::move(display)) {}

  // PNG of the whole screen.
  vb::Status<> screenshot(const std::string& png_path) const;
  // The colour of one pixel of a PNG, as upper-case "RRGGBB".
  vb::Result<std::string> pixel(const std::string& png_path, int x, int y) const;

  // Visible windows whose title matches the regular expression `title_regex` (xdotool syntax).
  std::vector<WindowInfo> windows(const std::string& title_regex) const;
  // The program's main window (the visible one of its size titled like the product).
  std::optional<WindowInfo> main_window(std::chrono::milliseconds timeout) const;
  // Polls until `accept` holds for one of the matching windows, or `timeout` passes.
  template <class Pred>
  std::optional<WindowInfo> wait_window(const std::string& title_regex,
                                        std::chrono::milliseconds timeout, Pred accept) const;

  // Gives the window the keyboard focus, then types keys such as "Return" or "ctrl+c".
  vb::Status<> press_keys(const WindowInfo& window, const std::string& keys) const;
  vb::Status<> type_text(const WindowInfo& window, const std::string& text) const;
  // Left click at a point relative to the window's top-left corner.
  vb::Status<> click(const WindowInfo& window, int x, int y) const;

  // The CLIPBOARD selection's text, and setting it.
  vb::Result<std::string> clipboard() const;
  vb::Status<> set_clipboard(const std::string& text) const;

  const std::string& display() const { return display_; }

 private:
  vb::Result<std::string> run(const std::vector<std::string>& argv,
                              const std::string& input = "") const;
  std::string display_;
};

template <class Pred>
std::optional<WindowInfo> X11Tools::wait_window(const std::string& title_regex,
                                                std::chrono::milliseconds timeout,
                                                Pred accept) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    for (auto& window : windows(title_regex)) {
      if (accept(window)) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace vb::e2e
