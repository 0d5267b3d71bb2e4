#pragma once
// The program's settings: its product texts and its main window.

#include <string_view>

#include "base/result.hpp"
#include "shell/settings/app_settings.hpp"

namespace vb::context {

// The main window: the defaults but for the start page, title, centring and sizes. The error is
// the URL parser's when `start_page` is no URL.
Result<shell::WindowSettings> main_window_settings(std::string_view start_page);

// The program's settings with the main window as its only window.
Result<shell::AppSettings> build_app_settings(std::string_view start_page);

}  // namespace vb::context
