/*
 * Builds the shell's settings for the program: product texts from the constants and one main
 * window whose URL is parsed from the start page. A parse failure is passed up unchanged.
 */
#include "context/program_settings.hpp"

#include "context/constants.hpp"

namespace vb::context {

using shell::AppSettings;
using shell::ExternalUrl;
using shell::WindowSettings;

Result<WindowSettings> main_window_settings(std::string_view start_page) {
  WindowSettings window;
  window.label = std::string(kMainWindowLabel);
  auto page = url::parse(start_page);
  if (!page) return fail(std::move(page).error());
  window.url = ExternalUrl{std::move(*page)};
  window.title = std::string(kProductName);
  window.center = true;
  // The opening size of 1400 by 900 stays above the 480 by 400 minimum set below.
  window.width = 1400.0;
  window.height = 900.0;
  window.min_width = 480.0;
  window.min_height = 400.0;
  return window;
}

Result<AppSettings> build_app_settings(std::string_view start_page) {
  AppSettings settings;
  settings.product_name = std::string(kProductName);
  settings.version = std::string(kVersionText);
  settings.identifier = std::string(kIdentifier);

  auto window = main_window_settings(start_page);
  if (!window) return fail(std::move(window).error());
  settings.application.windows.push_back(std::move(*window));
  settings.application.global_page_api = true;

  // Relative paths kept as plain texts; nothing here checks that they exist.
  settings.build.frontend_folder = "../src";
  settings.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
  return settings;
}

}  // namespace vb::context
