/*
 * Tests window_settings_from_json, which turns a JSON object into WindowSettings. The tests check
 * the defaults for an empty object and every key under each of its accepted spellings. They also
 * cover how unknown keys are handled, the case rules for theme and title bar style, and how a url
 * string picks one WebviewUrl alternative. The effects record and error texts that must quote the
 * offending key are tested last. The helpers read and parsed log a non-fatal failure and return a
 * default value, so a bad case shows up as a wrong comparison rather than stopping the run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "shell/settings/window_settings_json.hpp"
#include "shell/shell_names.hpp"

namespace vb::shell {
namespace {

using Json = nlohmann::json;

// On failure the JSON and the error text go into the test log, and a default WindowSettings is
// returned so the caller's comparison still runs.
WindowSettings read(const Json& object) {
  auto settings = window_settings_from_json(object);
  EXPECT_TRUE(settings) << object.dump() << ": " << settings.error();
  return settings ? std::move(*settings) : WindowSettings{};
}

// Like read, but for url::parse; an unparseable text logs a failure and yields an empty Url.
url::Url parsed(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::Url{};
}

// An empty object must leave every field at its default, and the last check ties those defaults to
// WindowSettings{}, which the next test relies on.
TEST(WindowSettingsText, EveryKeyAbsentGivesTheDefaults) {
  const WindowSettings w = read(Json::object());
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  ASSERT_TRUE(std::holds_alternative<AppPath>(w.url));
  EXPECT_EQ(std::get<AppPath>(w.url).path, "index.html");
  EXPECT_EQ(w.width, 800.0);
  EXPECT_EQ(w.height, 600.0);
  EXPECT_FALSE(w.center);
  // Each of these fields converts to false when unset, so one expression checks that none has a
  // value.
  EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height || w.x || w.y);
  EXPECT_EQ(w.title, kShellDisplayName);
  EXPECT_TRUE(w.drag_drop_enabled && w.resizable && w.maximizable && w.minimizable && w.closable &&
              w.focus && w.focusable && w.visible && w.decorations && w.shadow &&
              w.allow_link_preview && w.general_autofill_enabled);
  EXPECT_FALSE(w.fullscreen || w.transparent || w.maximized || w.always_on_bottom ||
               w.always_on_top || w.visible_on_all_workspaces || w.content_protected ||
               w.skip_taskbar || w.hidden_title || w.accept_first_mouse || w.incognito ||
               w.zoom_hotkeys_enabled || w.browser_extensions_enabled || w.use_https_scheme ||
               w.javascript_disabled || w.disable_input_accessory_view);
  EXPECT_FALSE(w.theme || w.devtools || w.window_effects || w.background_color ||
               w.background_throttling || w.data_store_identifier || w.proxy_url ||
               w.prevent_overflow || w.user_agent || w.parent);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::ordinary);
  EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::standard);
  // Because an empty object equals a value-initialised WindowSettings, the next test can build its
  // expectations by changing one field of a default-constructed value.
  EXPECT_EQ(w, WindowSettings{});
}

// One row per settings key. The value is stored under each spelling in turn, and expect changes a
// default WindowSettings into the result that key and value must give.
struct KeyCase {
  std::vector<std::string> forms;  // every accepted spelling of the key
  Json value;
  std::function<void(WindowSettings&)> expect;
};

TEST(WindowSettingsText, EveryKeyIsReadUnderEachOfItsForms) {
  using W = WindowSettings;
  // A 16-byte identifier; Json(store_id) turns it into a JSON array of 16 numbers. The error test
  // shows that a three-element array is refused.
  const std::array<std::uint8_t, 16> store_id = {0, 1, 2,  3,  4,  5,  6,  7,
                                                 8, 9, 10, 11, 12, 13, 14, 15};
  const std::vector<KeyCase> cases = {
      {{"label"}, "other", [](W& w) { w.label = "other"; }},
      {{"create"}, false, [](W& w) { w.create = false; }},
      {{"url"},
       "https://example.test/x",
       [](W& w) { w.url = ExternalUrl{parsed("https://example.test/x")}; }},
      {{"userAgent", "user-agent"}, "UA/1", [](W& w) { w.user_agent = "UA/1"; }},
      {{"dragDropEnabled", "drag-drop-enabled"}, false, [](W& w) { w.drag_drop_enabled = false; }},
      {{"center"}, true, [](W& w) { w.center = true; }},
      {{"x"}, 10, [](W& w) { w.x = 10.0; }},
      {{"y"}, 20.5, [](W& w) { w.y = 20.5; }},
      {{"width"}, 1024, [](W& w) { w.width = 1024.0; }},
      {{"height"}, 768, [](W& w) { w.height = 768.0; }},
      {{"minWidth", "min-width"}, 100, [](W& w) { w.min_width = 100.0; }},
      {{"minHeight", "min-height"}, 200, [](W& w) { w.min_height = 200.0; }},
      {{"maxWidth", "max-width"}, 300, [](W& w) { w.max_width = 300.0; }},
      {{"maxHeight", "max-height"}, 400, [](W& w) { w.max_height = 400.0; }},
      {{"preventOverflow", "prevent-overflow"},
       Json{{"width", 5}, {"height", 6}},
       [](W& w) {
         // The margin takes width then height, matching the two members of the JSON object.
         w.prevent_overflow = OverflowMargin{5, 6};
       }},
      {{"resizable"}, false, [](W& w) { w.resizable = false; }},
      {{"maximizable"}, false, [](W& w) { w.maximizable = false; }},
      {{"minimizable"}, false, [](W& w) { w.minimizable = false; }},
      {{"closable"}, false, [](W& w) { w.closable = false; }},
      {{"title"}, "T", [](W& w) { w.title = "T"; }},
      {{"fullscreen"}, true, [](W& w) { w.fullscreen = true; }},
      {{"focus"}, false, [](W& w) { w.focus = false; }},
      {{"focusable"}, false, [](W& w) { w.focusable = false; }},
      {{"transparent"}, true, [](W& w) { w.transparent = true; }},
      {{"maximized"}, true, [](W& w) { w.maximized = true; }},
      {{"visible"}, false, [](W& w) { w.visible = false; }},
      {{"decorations"}, false, [](W& w) { w.decorations = false; }},
      {{"alwaysOnBottom", "always-on-bottom"}, true, [](W& w) { w.always_on_bottom = true; }},
      {{"alwaysOnTop", "always-on-top"}, true, [](W& w) { w.always_on_top = true; }},
      {{"visibleOnAllWorkspaces", "visible-on-all-workspaces"},
       true,
       [](W& w) { w.visible_on_all_workspaces = true; }},
      {{"contentProtected", "content-protected"}, true, [](W& w) { w.content_protected = true; }},
      {{"skipTaskbar", "skip-taskbar"}, true, [](W& w) { w.skip_taskbar = true; }},
      {{"windowClassname"}, "cls", [](W& w) { w.window_classname = "cls"; }},
      {{"theme"}, "dark", [](W& w) { w.theme = Theme::dark; }},
      {{"titleBarStyle", "title-bar-style"},
       "overlay",
       [](W& w) { w.title_bar_style = TitleBarStyle::overlay; }},
      {{"trafficLightPosition", "traffic-light-position"},
       Json{{"x", 1}, {"y", 2}},
       [](W& w) {
         // Position is built from x then y, as in the JSON object.
         w.traffic_light_position = Position{1, 2};
       }},
      {{"hiddenTitle", "hidden-title"}, true, [](W& w) { w.hidden_title = true; }},
      {{"acceptFirstMouse", "accept-first-mouse"}, true, [](W& w) { w.accept_first_mouse = true; }},
      {{"tabbingIdentifier", "tabbing-identifier"},
       "tab",
       [](W& w) { w.tabbing_identifier = "tab"; }},
      {{"additionalBrowserArgs", "additional-browser-args"},
       "--flag",
       [](W& w) { w.additional_browser_args = "--flag"; }},
      {{"shadow"}, false, [](W& w) { w.shadow = false; }},
      {{"windowEffects", "window-effects"},
       Json{{"effects", Json::array({"mica"})}},
       [](W& w) {
         // Only the effects list is given, so the other three members of the record stay at their
         // defaults; WindowEffectsRecord covers them.
         w.window_effects = WindowEffects{{WindowEffect::mica}, {}, {}, {}};
       }},
      {{"incognito"}, true, [](W& w) { w.incognito = true; }},
      {{"parent"}, "main", [](W& w) { w.parent = "main"; }},
      {{"proxyUrl", "proxy-url"},
       "http://127.0.0.1:3128/",
       [](W& w) { w.proxy_url = ProxyUrl{parsed("http://127.0.0.1:3128/")}; }},
      {{"zoomHotkeysEnabled", "zoom-hotkeys-enabled"},
       true,
       [](W& w) { w.zoom_hotkeys_enabled = true; }},
      {{"browserExtensionsEnabled", "browser-extensions-enabled"},
       true,
       [](W& w) { w.browser_extensions_enabled = true; }},
      {{"useHttpsScheme", "use-https-scheme"}, true, [](W& w) { w.use_https_scheme = true; }},
      {{"devtools"}, true, [](W& w) { w.devtools = true; }},
      {{"backgroundColor", "background-color"},
       Json{1, 2, 3, 4},
       [](W& w) {
         // A four-element JSON array fills all four color components. WindowEffectsRecord shows
         // that a three-element array gets 255 as the fourth.
         w.background_color = Color{1, 2, 3, 4};
       }},
      {{"backgroundThrottling", "background-throttling"},
       "suspend",
       [](W& w) { w.background_throttling = BackgroundThrottling::suspend; }},
      {{"javascriptDisabled", "javascript-disabled"},
       true,
       [](W& w) { w.javascript_disabled = true; }},
      {{"allowLinkPreview", "allow-link-preview"},
       false,
       [](W& w) { w.allow_link_preview = false; }},
      {{"disableInputAccessoryView", "disable-input-accessory-view",
        "disable_input_accessory_view"},
       true,
       [](W& w) { w.disable_input_accessory_view = true; }},
      {{"dataDirectory", "data-directory"},
       "/tmp/data",
       [](W& w) { w.data_directory = std::filesystem::path("/tmp/data"); }},
      {{"dataStoreIdentifier", "data-store-identifier"},
       Json(store_id),
       [store_id](W& w) { w.data_store_identifier = store_id; }},
      {{"scrollBarStyle", "scroll-bar-style"},
       "fluentOverlay",
       [](W& w) { w.scroll_bar_style = ScrollBarStyle::fluent_overlay; }},
      {{"activityName", "activity-name"}, "a", [](W& w) { w.activity_name = "a"; }},
      {{"createdByActivityName", "created-by-activity-name"},
       "b",
       [](W& w) { w.created_by_activity_name = "b"; }},
      {{"requestedBySceneIdentifier", "requested-by-scene-identifier"},
       "c",
       [](W& w) { w.requested_by_scene_identifier = "c"; }},
      {{"generalAutofillEnabled", "general-autofill-enabled"},
       false,
       [](W& w) { w.general_autofill_enabled = false; }},
  };
  // The table size is pinned, so adding or removing a row without updating this number fails the
  // test.
  ASSERT_EQ(cases.size(), 61u);  // one row per field
  for (const KeyCase& c : cases) {
    WindowSettings expected;
    c.expect(expected);
    // A row whose expect left the defaults unchanged would pass the check below even if the key
    // were ignored, so such a row fails here.
    ASSERT_NE(expected, WindowSettings{}) << c.forms[0] << ": the case must change a field";
    for (const std::string& form : c.forms) {
      // Each spelling is read alone in a one-key object, and the result must match the expectation
      // field for field.
      EXPECT_EQ(read(Json{{form, c.value}}), expected) << form;
    }
  }
}

// Unknown keys are dropped rather than refused. "Width" also shows that key names are matched with
// case.
TEST(WindowSettingsText, KeysThatNameNoFieldAreIgnored) {
  // windowClassname has no kebab-case form; snake_case is only accepted for one key.
  EXPECT_EQ(read(Json{{"window-classname", "x"}, {"min_width", 5}, {"Width", 5}}),
            WindowSettings{});
}

TEST(WindowSettingsText, ThemeRule) {
  // For theme, null means no theme. Any string equal to "dark" ignoring ASCII case gives dark, and
  // every other string gives light, so "darker", "dar", the empty string and " dark" all read as
  // light. A number is an error.
  const std::pair<Json, std::optional<Theme>> cases[] = {
      {nullptr, std::nullopt}, {"dark", Theme::dark},   {"DARK", Theme::dark},
      {"dArK", Theme::dark},   {"light", Theme::light}, {"darker", Theme::light},
      {"dar", Theme::light},   {"", Theme::light},      {" dark", Theme::light},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read(Json{{"theme", value}}).theme, expected) << value.dump();
  }
  EXPECT_FALSE(window_settings_from_json(Json{{"theme", 1}}));
}

TEST(WindowSettingsText, TitleBarStyleRule) {
  // "overlay" and "transparent" in any ASCII case pick those styles, and any other string falls
  // back to ordinary. Unlike theme, a null value is an error.
  const std::pair<Json, TitleBarStyle> cases[] = {
      {"overlay", TitleBarStyle::overlay},         {"OVERLAY", TitleBarStyle::overlay},
      {"OverLay", TitleBarStyle::overlay},         {"transparent", TitleBarStyle::transparent},
      {"Transparent", TitleBarStyle::transparent}, {"visible", TitleBarStyle::ordinary},
      {"overlays", TitleBarStyle::ordinary},       {"", TitleBarStyle::ordinary},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read(Json{{"title-bar-style", value}}).title_bar_style, expected) << value.dump();
  }
  EXPECT_FALSE(window_settings_from_json(Json{{"titleBarStyle", nullptr}}));
}

TEST(WindowSettingsText, AddressForms) {
  // The enumerators follow the alternative order of the WebviewUrl variant, so index() can be
  // compared with them directly; reordering the variant means reordering these.
  enum Form { external, app_path, custom };  // the order of WebviewUrl
  // http and https addresses are external whatever the scheme's case, and other schemes are
  // custom. Text without a scheme, even an absolute path or the empty string, is an app path.
  const std::pair<std::string_view, Form> cases[] = {
      {"https://notes.example/editor/", external},
      {"http://127.0.0.1:8080/", external},
      {"HTTPS://EXAMPLE.TEST", external},
      {"file:///tmp/page.html", custom},
      {"app-scheme://localhost/page", custom},
      {"data:text/html,hi", custom},
      {"index.html", app_path},
      {"sub/page.html", app_path},
      {"/absolute/page.html", app_path},
      {"", app_path},
  };
  for (const auto& [text, form] : cases) {
    const WebviewUrl address = read(Json{{"url", text}}).url;
    EXPECT_EQ(address.index(), static_cast<std::size_t>(form)) << text;
    if (form == app_path) {
      // An app path keeps the text exactly as given, with no normalisation.
      EXPECT_EQ(std::get<AppPath>(address).path, text);
    }
  }
}

TEST(WindowSettingsText, WindowEffectsRecord) {
  // camelCase effect and state names map to the enum members with underscores, and a three-element
  // color is allowed here.
  const Json effects = {{"effects", {"mica", "tabbedDark", "underPageBackground"}},
                        {"state", "followsWindowActiveState"},
                        {"radius", 4.5},
                        {"color", {10, 20, 30}}};
  const WindowSettings w = read(Json{{"windowEffects", effects}});
  ASSERT_TRUE(w.window_effects);
  // The three-component color gets 255 as its fourth component, and effects keep the order they
  // were listed in.
  EXPECT_EQ(*w.window_effects, (WindowEffects{{WindowEffect::mica, WindowEffect::tabbed_dark,
                                               WindowEffect::under_page_background},
                                              EffectState::follows_window_active_state,
                                              4.5,
                                              Color{10, 20, 30, 255}}));
}

TEST(WindowSettingsText, BadValuesAreErrorsThatNameTheKey) {
  // Each row pairs a bad input with a substring its error must contain. The key is quoted as
  // spelled in the input, e.g. `min-width` rather than `minWidth`. A key given under two spellings
  // is reported as a duplicate using the first-listed spelling. Color components must lie in 0 to
  // 255. An effects record needs an effects list, and an overflow margin needs a height.
  const std::pair<Json, std::string_view> cases[] = {
      {Json::array(), "JSON object"},
      {Json{{"width", "800"}}, "`width`"},
      {Json{{"label", nullptr}}, "`label`"},
      {Json{{"min-width", "wide"}}, "`min-width`"},
      {Json{{"minWidth", 1}, {"min-width", 2}}, "duplicate field `minWidth`"},
      {Json{{"disableInputAccessoryView", true}, {"disable_input_accessory_view", true}},
       "duplicate field"},
      {Json{{"backgroundColor", {256, 0, 0}}}, "`backgroundColor`"},
      {Json{{"backgroundColor", {-1, 0, 0}}}, "`backgroundColor`"},
      {Json{{"background-color", {1, 2}}}, "`background-color`"},
      {Json{{"dataStoreIdentifier", Json::array({1, 2, 3})}}, "`dataStoreIdentifier`"},
      {Json{{"proxyUrl", "no url"}}, "`proxyUrl`"},
      {Json{{"backgroundThrottling", "Suspend"}}, "`backgroundThrottling`"},
      {Json{{"scrollBarStyle", "overlay"}}, "`scrollBarStyle`"},
      {Json{{"windowEffects", {{"effects", Json::array({"glass"})}}}}, "`windowEffects.effects`"},
      {Json{{"windowEffects", Json::object()}}, "effects"},
      {Json{{"windowEffects", {{"effects", Json::array()}, {"state", "on"}}}},
       "`windowEffects.state`"},
      {Json{{"preventOverflow", {{"width", 1}}}}, "height"},
      {Json{{"trafficLightPosition", {1, 2}}}, "`trafficLightPosition`"},
      {Json{{"center", 1}}, "`center`"},
  };
  for (const auto& [object, needle] : cases) {
    auto result = window_settings_from_json(object);
    ASSERT_FALSE(result) << object.dump();
    // A substring search lets the wording around the key name change without breaking these cases.
    EXPECT_NE(result.error().find(needle), std::string::npos)
        << object.dump() << " -> " << result.error();
  }
}

}  // namespace
}  // namespace vb::shell
