/*
 * Declares one window's settings record together with the small types its values take: page
 * sources, proxy URL, colours, positions, overflow margins and window effects. Equality is
 * defaulted where the members compare on their own, and declared separately for the URL-holding
 * types, so whole records can be compared. The member initialisers of WindowSettings are the
 * values a window keeps when its JSON leaves a key out. kWindowEffectNames maps each effect to its
 * text name by position.
 */
#pragma once
// One window's record and the forms of its values.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/shell_names.hpp"
#include "url/url.hpp"

namespace vb::shell {

// A window of the settings is called this unless it says otherwise.
inline constexpr std::string_view kDefaultWindowLabel = "main";

// Where the web view's page comes from.
struct ExternalUrl {  // http or https
  url::Url url;
};
struct AppPath {  // served from the packed local page on the local origin
  std::string path;
};
struct CustomProtocolUrl {  // any other scheme
  url::Url url;
};
using WebviewUrl = std::variant<ExternalUrl, AppPath, CustomProtocolUrl>;

// These compare by href or path, as defined in window_settings.cpp.
bool operator==(const ExternalUrl& a, const ExternalUrl& b);
bool operator==(const AppPath& a, const AppPath& b);
bool operator==(const CustomProtocolUrl& a, const CustomProtocolUrl& b);

// The text form: http(s) URL -> external, other URL -> custom protocol, not a URL -> app path.
WebviewUrl webview_url_from_text(std::string_view text);

// Unlike a page source, a proxy text that url::parse rejects is an error when read from JSON, not
// a fallback.
struct ProxyUrl {
  url::Url url;
};
bool operator==(const ProxyUrl& a, const ProxyUrl& b);

enum class Theme { light, dark };
enum class TitleBarStyle { ordinary, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluent_overlay };

// In JSON this is an object with numeric width and height; the bare-boolean form of
// PreventOverflow is read as the bool alternative.
struct OverflowMargin {
  double width = 0;
  double height = 0;
  friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct Position {
  double x = 0;
  double y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  // Opaque by default, so a three-channel JSON colour keeps alpha 255.
  std::uint8_t alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// The enumerators' order must match kWindowEffectNames entry by entry, because the reader casts a
// name's index to this enum; a new effect needs its name at the same position and a larger array
// size.
enum class WindowEffect {
  appearance_based,
  light,
  dark,
  medium_light,
  ultra_dark,
  titlebar,
  selection,
  menu,
  popover,
  sidebar,
  header_view,
  sheet,
  window_background,
  hud_window,
  full_screen_ui,
  tooltip,
  content_background,
  under_window_background,
  under_page_background,
  mica,
  mica_dark,
  mica_light,
  tabbed,
  tabbed_dark,
  tabbed_light,
  blur,
  acrylic,
};
// Text names, indexed by the enumerator's value.
inline constexpr std::array<std::string_view, 27> kWindowEffectNames = {
    "appearanceBased",
    "light",
    "dark",
    "mediumLight",
    "ultraDark",
    "titlebar",
    "selection",
    "menu",
    "popover",
    "sidebar",
    "headerView",
    "sheet",
    "windowBackground",
    "hudWindow",
    "fullScreenUI",
    "tooltip",
    "contentBackground",
    "underWindowBackground",
    "underPageBackground",
    "mica",
    "micaDark",
    "micaLight",
    "tabbed",
    "tabbedDark",
    "tabbedLight",
    "blur",
    "acrylic",
};

// Read from "followsWindowActiveState", "active" and "inactive", in this order.
enum class EffectState { follows_window_active_state, active, inactive };

struct WindowEffects {
  std::vector<WindowEffect> effects;
  std::optional<EffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// Defaults are those of an absent key in the text form.
struct WindowSettings {
  // Defaults to "main".
  std::string label = std::string(kDefaultWindowLabel);
  bool create = true;
  // Defaults to index.html from the local page.
  WebviewUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  // Defaults to kShellDisplayName.
  std::string title = std::string(kShellDisplayName);
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  // In JSON, any text other than "dark" (in any letter case) reads as light; null leaves the theme
  // unset.
  std::optional<Theme> theme;
  // In JSON, an unrecognised style text reads as ordinary rather than failing.
  TitleBarStyle title_bar_style = TitleBarStyle::ordinary;
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<ProxyUrl> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  // Kept optional, so "not given" stays distinct from false.
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::filesystem::path> data_directory;
  // Read only from a JSON array of exactly 16 integers, each from 0 to 255.
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  // Written "default" in JSON.
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  // The defaulted comparison relies on the operator== declarations above for the URL types held in
  // WebviewUrl and ProxyUrl.
  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

}  // namespace vb::shell
