// The program's main window against the defaults of the window settings' text form.
#include "context/program_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "context/constants.hpp"
#include "shell/settings/window_settings_json.hpp"

namespace vb::context {
namespace {

using shell::ExternalUrl;
using shell::WindowSettings;

// Builds the main window from the start page and compares it with the settings read from an empty
// JSON object, which is taken as the defaults of the text form.
TEST(ProgramSettings, MainWindowDiffersFromTheDefaultsInSevenFields) {
  auto main = main_window_settings(kStartPage);
  ASSERT_TRUE(main) << main.error();
  auto read = shell::window_settings_from_json(nlohmann::json::object());
  ASSERT_TRUE(read) << read.error();
  const WindowSettings defaults = *read;

  WindowSettings w = *main;
  EXPECT_EQ(std::get<ExternalUrl>(w.url).url.href(), kStartPage);
  EXPECT_EQ(w.title, kProductName);
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.width, 1400.0);
  EXPECT_EQ(w.height, 900.0);
  EXPECT_EQ(w.min_width, 480.0);
  EXPECT_EQ(w.min_height, 400.0);

  // Only the seven checked fields are copied back from the defaults. A field that the main window
  // changes without being reset here makes the final comparison fail.
  w.url = defaults.url;
  w.title = defaults.title;
  w.center = defaults.center;
  w.width = defaults.width;
  w.height = defaults.height;
  w.min_width = defaults.min_width;
  w.min_height = defaults.min_height;
  EXPECT_EQ(w, defaults);
}

}  // namespace
}  // namespace vb::context
