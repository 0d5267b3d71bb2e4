#pragma once
// The application on WebKitGTK: built from the builder and the context, then run.

#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/app_builder.hpp"
#include "shell/app_context.hpp"

namespace vb::shell::gtk {

class WebviewHost;

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The web views in window-list order; the first is the main window's.
  const std::vector<std::shared_ptr<WebviewHost>>& webviews() const { return webviews_; }
  const AppContext& context() const { return context_; }

  struct Parts;

 private:
  friend Result<std::unique_ptr<App>> build_app(AppBuilder builder, AppContext context);
  friend void show_windows(App& app);
  App() = default;
  AppContext context_;
  std::unique_ptr<Parts> parts_;
  std::vector<std::shared_ptr<WebviewHost>> webviews_;
};

// Opens the display, prepares the web context (data folder, local origin) and creates every
// window the settings list. The error is its debugging text.
Result<std::unique_ptr<App>> build_app(AppBuilder builder, AppContext context);

// Shows the windows (main thread only).
void show_windows(App& app);

// Shows the windows and runs the event loop; the process ends inside it.
[[noreturn]] void run_app(std::unique_ptr<App> app);

// The web view's data folder: XDG data home + "/" + identifier.
std::string app_data_directory(std::string_view identifier);

}  // namespace vb::shell::gtk
