/*
 * Builds WindowSettings from a JSON object, starting from the record's defaults and overwriting
 * only the keys that are present. A table of 61 fields pairs each camelCase key with a reader
 * instantiated for its member's type. A key may also be written in kebab-case or, for one field,
 * an extra alias; giving two forms of one field is an error. Reader specialisations check types
 * and write error texts that name the key as given, with nested keys joined by dots. The first
 * failure stops the whole read.
 */
#include "shell/settings/window_settings_json.hpp"
#include "text/ascii_case.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

namespace vb::shell {
namespace {

using Json = nlohmann::json;

// For example, invalid("width", "a number") gives "invalid value for `width`: expected a number".
std::string invalid(std::string_view key, std::string_view expected) {
  return "invalid value for `" + std::string(key) + "`: expected " + std::string(expected);
}

// Picks the enumerator whose name equals the text exactly.
template <class E, std::size_t N>
Result<E> enum_from_name(const Json& v, std::string_view key,
                         const std::array<std::string_view, N>& names, std::string_view expected) {
  // The match is case-sensitive, and the index is cast straight to E, so `names` must list the
  // enumerators in declaration order; a non-string value fails with the same text.
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == text) return static_cast<E>(i);
    }
  }
  return fail(invalid(key, expected));
}

// For example, ("windowEffects", "radius") gives "windowEffects.radius".
std::string member_key(std::string_view key, std::string_view member) {
  return std::string(key) + "." + std::string(member);
}

// Left undefined, so a member type without a specialisation does not compile.
template <class T>
struct Reader;

template <>
struct Reader<bool> {
  static Result<bool> read(const Json& v, std::string_view key) {
    if (!v.is_boolean()) return fail(invalid(key, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct Reader<double> {
  static Result<double> read(const Json& v, std::string_view key) {
    // Integers are accepted too and converted to double.
    if (!v.is_number()) return fail(invalid(key, "a number"));
    return v.get<double>();
  }
};

template <>
struct Reader<std::string> {
  static Result<std::string> read(const Json& v, std::string_view key) {
    if (!v.is_string()) return fail(invalid(key, "a text"));
    return v.get<std::string>();
  }
};

template <class T>
struct Reader<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& v, std::string_view key) {
    // Null reads as unset; only optional members accept null.
    if (v.is_null()) return std::optional<T>{};
    auto inner = Reader<T>::read(v, key);
    if (!inner) return fail(std::move(inner).error());
    return std::optional<T>{std::move(*inner)};
  }
};

template <>
struct Reader<std::uint8_t> {
  static Result<std::uint8_t> read(const Json& v, std::string_view key) {
    // 300 and -1 both fail, and so does 1.5, because a float is neither an unsigned nor a signed
    // integer.
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() <= 255) return static_cast<std::uint8_t>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {  // literals built in code are signed
      const auto value = v.get<std::int64_t>();
      if (value >= 0 && value <= 255) return static_cast<std::uint8_t>(value);
    }
    return fail(invalid(key, "an integer from 0 to 255"));
  }
};

template <>
struct Reader<WebviewUrl> {
  static Result<WebviewUrl> read(const Json& v, std::string_view key) {
    // This never fails for a text, since every text becomes some page source.
    if (!v.is_string()) return fail(invalid(key, "a text"));
    return webview_url_from_text(v.get_ref<const std::string&>());
  }
};

template <>
struct Reader<ProxyUrl> {
  static Result<ProxyUrl> read(const Json& v, std::string_view key) {
    if (!v.is_string()) return fail(invalid(key, "a URL text"));
    auto parsed = url::parse(v.get_ref<const std::string&>());
    // The parser's own message is kept inside the error text.
    if (!parsed) return fail(invalid(key, "a URL (" + parsed.error() + ")"));
    return ProxyUrl{std::move(*parsed)};
  }
};

template <>
struct Reader<std::filesystem::path> {
  static Result<std::filesystem::path> read(const Json& v, std::string_view key) {
    if (!v.is_string()) return fail(invalid(key, "a path text"));
    return std::filesystem::path(v.get<std::string>());
  }
};

template <>
struct Reader<Theme> {
  static Result<Theme> read(const Json& v, std::string_view key) {
    // "Blue" reads as light. Null does not reach this reader, because the optional wrapper catches
    // it first; the error text names both forms.
    if (!v.is_string()) return fail(invalid(key, "a text or null"));
    return text::equals_ascii_case_insensitive(v.get_ref<const std::string&>(), "dark")
               ? Theme::dark
               : Theme::light;
  }
};

template <>
struct Reader<TitleBarStyle> {
  static Result<TitleBarStyle> read(const Json& v, std::string_view key) {
    if (!v.is_string()) return fail(invalid(key, "a text"));
    const auto& text = v.get_ref<const std::string&>();
    if (text::equals_ascii_case_insensitive(text, "transparent")) return TitleBarStyle::transparent;
    if (text::equals_ascii_case_insensitive(text, "overlay")) return TitleBarStyle::overlay;
    // For example, "hidden" gives ordinary without an error.
    return TitleBarStyle::ordinary;
  }
};

template <>
struct Reader<BackgroundThrottling> {
  static Result<BackgroundThrottling> read(const Json& v, std::string_view key) {
    static constexpr std::array<std::string_view, 3> names = {"disabled", "suspend", "throttle"};
    return enum_from_name<BackgroundThrottling>(v, key, names,
                                                "\"disabled\", \"suspend\" or \"throttle\"");
  }
};

template <>
struct Reader<ScrollBarStyle> {
  static Result<ScrollBarStyle> read(const Json& v, std::string_view key) {
    // "default" is index 0 and so maps to ScrollBarStyle::standard.
    static constexpr std::array<std::string_view, 2> names = {"default", "fluentOverlay"};
    return enum_from_name<ScrollBarStyle>(v, key, names, "\"default\" or \"fluentOverlay\"");
  }
};

template <>
struct Reader<EffectState> {
  static Result<EffectState> read(const Json& v, std::string_view key) {
    static constexpr std::array<std::string_view, 3> names = {"followsWindowActiveState", "active",
                                                              "inactive"};
    return enum_from_name<EffectState>(v, key, names,
                                       "\"followsWindowActiveState\", \"active\" or \"inactive\"");
  }
};

template <>
struct Reader<WindowEffect> {
  static Result<WindowEffect> read(const Json& v, std::string_view key) {
    return enum_from_name<WindowEffect>(v, key, kWindowEffectNames, "a window effect name");
  }
};

// A colour is [r, g, b] or [r, g, b, a], each 0 to 255; alpha defaults to opaque.
template <>
struct Reader<Color> {
  static Result<Color> read(const Json& v, std::string_view key) {
    // [10,20,30] gives alpha 255, [10,20,30,40] gives alpha 40, and five elements fail. A bad
    // channel's error names the colour's key, not its index.
    if (!v.is_array() || (v.size() != 3 && v.size() != 4)) {
      return fail(invalid(key, "an array of 3 or 4 integers from 0 to 255"));
    }
    std::uint8_t channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto channel = Reader<std::uint8_t>::read(v[i], key);
      if (!channel) return fail(std::move(channel).error());
      channels[i] = *channel;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
  }
};

template <>
struct Reader<std::array<std::uint8_t, 16>> {
  static Result<std::array<std::uint8_t, 16>> read(const Json& v, std::string_view key) {
    // Exactly 16 elements are needed; each element is checked like a colour channel.
    if (!v.is_array() || v.size() != 16) {
      return fail(invalid(key, "an array of 16 integers from 0 to 255"));
    }
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
      auto byte = Reader<std::uint8_t>::read(v[i], key);
      if (!byte) return fail(std::move(byte).error());
      bytes[i] = *byte;
    }
    return bytes;
  }
};

template <class T>
Result<T> required_member(const Json& object, std::string_view key, std::string_view member) {
  // A missing member gives, for example, "missing `x` in `trafficLightPosition`". A present member
  // is read under the dotted key, and null is refused unless T is optional.
  const auto it = object.find(std::string(member));
  if (it == object.end()) {
    return fail("missing `" + std::string(member) + "` in `" + std::string(key) + "`");
  }
  return Reader<T>::read(*it, member_key(key, member));
}

template <class T>
Result<std::optional<T>> optional_member(const Json& object, std::string_view key,
                                         std::string_view member) {
  const auto it = object.find(std::string(member));
  // An absent member and a null member both give an empty optional.
  if (it == object.end()) return std::optional<T>{};
  return Reader<std::optional<T>>::read(*it, member_key(key, member));
}

template <>
struct Reader<PreventOverflow> {
  static Result<PreventOverflow> read(const Json& v, std::string_view key) {
    // Extra members in the object are ignored; width and height must both be numbers.
    if (v.is_boolean()) return PreventOverflow{v.get<bool>()};
    if (!v.is_object()) return fail(invalid(key, "a boolean or an object with width and height"));
    auto width = required_member<double>(v, key, "width");
    if (!width) return fail(std::move(width).error());
    auto height = required_member<double>(v, key, "height");
    if (!height) return fail(std::move(height).error());
    return PreventOverflow{OverflowMargin{*width, *height}};
  }
};

template <>
struct Reader<Position> {
  static Result<Position> read(const Json& v, std::string_view key) {
    if (!v.is_object()) return fail(invalid(key, "an object with x and y"));
    auto px = required_member<double>(v, key, "x");
    if (!px) return fail(std::move(px).error());
    auto py = required_member<double>(v, key, "y");
    if (!py) return fail(std::move(py).error());
    return Position{*px, *py};
  }
};

template <>
struct Reader<WindowEffects> {
  static Result<WindowEffects> read(const Json& v, std::string_view key) {
    if (!v.is_object()) return fail(invalid(key, "an object with effects"));
    WindowEffects result;
    const auto effects = v.find("effects");
    // effects is required but may be an empty array, and each name's error carries the key
    // "….effects".
    if (effects == v.end()) return fail("missing `effects` in `" + std::string(key) + "`");
    const std::string effects_key = member_key(key, "effects");
    if (!effects->is_array()) return fail(invalid(effects_key, "an array of effect names"));
    for (const auto& name : *effects) {
      auto effect = Reader<WindowEffect>::read(name, effects_key);
      if (!effect) return fail(std::move(effect).error());
      result.effects.push_back(*effect);
    }
    // state, radius and color are optional: absent or null leaves each unset.
    auto state = optional_member<EffectState>(v, key, "state");
    if (!state) return fail(std::move(state).error());
    result.state = *state;
    auto radius = optional_member<double>(v, key, "radius");
    if (!radius) return fail(std::move(radius).error());
    result.radius = *radius;
    auto color = optional_member<Color>(v, key, "color");
    if (!color) return fail(std::move(color).error());
    result.color = *color;
    return result;
  }
};

using FieldReader = Status<> (*)(const Json&, std::string_view, WindowSettings&);

// T is taken from the member's declared type, so each table row needs only the member pointer; the
// member is written only after its value has been read.
template <auto Member>
Status<> read_member(const Json& v, std::string_view key, WindowSettings& settings) {
  using T = std::remove_cvref_t<decltype(settings.*Member)>;
  auto value = Reader<T>::read(v, key);
  if (!value) return fail(std::move(value).error());
  settings.*Member = std::move(*value);
  return ok();
}

struct Field {
  std::string_view key;  // camelCase
  FieldReader read;
  // An empty alias means the field has none.
  std::string_view extra_alias;  // beside the kebab-case one
};

using W = WindowSettings;
constexpr Field kFields[] = {
    {"label", &read_member<&W::label>, {}},
    {"create", &read_member<&W::create>, {}},
    {"url", &read_member<&W::url>, {}},
    {"userAgent", &read_member<&W::user_agent>, {}},
    {"dragDropEnabled", &read_member<&W::drag_drop_enabled>, {}},
    {"center", &read_member<&W::center>, {}},
    {"x", &read_member<&W::x>, {}},
    {"y", &read_member<&W::y>, {}},
    {"width", &read_member<&W::width>, {}},
    {"height", &read_member<&W::height>, {}},
    {"minWidth", &read_member<&W::min_width>, {}},
    {"minHeight", &read_member<&W::min_height>, {}},
    {"maxWidth", &read_member<&W::max_width>, {}},
    {"maxHeight", &read_member<&W::max_height>, {}},
    {"preventOverflow", &read_member<&W::prevent_overflow>, {}},
    {"resizable", &read_member<&W::resizable>, {}},
    {"maximizable", &read_member<&W::maximizable>, {}},
    {"minimizable", &read_member<&W::minimizable>, {}},
    {"closable", &read_member<&W::closable>, {}},
    {"title", &read_member<&W::title>, {}},
    {"fullscreen", &read_member<&W::fullscreen>, {}},
    {"focus", &read_member<&W::focus>, {}},
    {"focusable", &read_member<&W::focusable>, {}},
    {"transparent", &read_member<&W::transparent>, {}},
    {"maximized", &read_member<&W::maximized>, {}},
    {"visible", &read_member<&W::visible>, {}},
    {"decorations", &read_member<&W::decorations>, {}},
    {"alwaysOnBottom", &read_member<&W::always_on_bottom>, {}},
    {"alwaysOnTop", &read_member<&W::always_on_top>, {}},
    {"visibleOnAllWorkspaces", &read_member<&W::visible_on_all_workspaces>, {}},
    {"contentProtected", &read_member<&W::content_protected>, {}},
    {"skipTaskbar", &read_member<&W::skip_taskbar>, {}},
    {"windowClassname", &read_member<&W::window_classname>, {}},
    {"theme", &read_member<&W::theme>, {}},
    {"titleBarStyle", &read_member<&W::title_bar_style>, {}},
    {"trafficLightPosition", &read_member<&W::traffic_light_position>, {}},
    {"hiddenTitle", &read_member<&W::hidden_title>, {}},
    {"acceptFirstMouse", &read_member<&W::accept_first_mouse>, {}},
    {"tabbingIdentifier", &read_member<&W::tabbing_identifier>, {}},
    {"additionalBrowserArgs", &read_member<&W::additional_browser_args>, {}},
    {"shadow", &read_member<&W::shadow>, {}},
    {"windowEffects", &read_member<&W::window_effects>, {}},
    {"incognito", &read_member<&W::incognito>, {}},
    {"parent", &read_member<&W::parent>, {}},
    {"proxyUrl", &read_member<&W::proxy_url>, {}},
    {"zoomHotkeysEnabled", &read_member<&W::zoom_hotkeys_enabled>, {}},
    {"browserExtensionsEnabled", &read_member<&W::browser_extensions_enabled>, {}},
    {"useHttpsScheme", &read_member<&W::use_https_scheme>, {}},
    {"devtools", &read_member<&W::devtools>, {}},
    {"backgroundColor", &read_member<&W::background_color>, {}},
    {"backgroundThrottling", &read_member<&W::background_throttling>, {}},
    {"javascriptDisabled", &read_member<&W::javascript_disabled>, {}},
    {"allowLinkPreview", &read_member<&W::allow_link_preview>, {}},
    {"disableInputAccessoryView", &read_member<&W::disable_input_accessory_view>,
     "disable_input_accessory_view"},
    {"dataDirectory", &read_member<&W::data_directory>, {}},
    {"dataStoreIdentifier", &read_member<&W::data_store_identifier>, {}},
    {"scrollBarStyle", &read_member<&W::scroll_bar_style>, {}},
    {"activityName", &read_member<&W::activity_name>, {}},
    {"createdByActivityName", &read_member<&W::created_by_activity_name>, {}},
    {"requestedBySceneIdentifier", &read_member<&W::requested_by_scene_identifier>, {}},
    {"generalAutofillEnabled", &read_member<&W::general_autofill_enabled>, {}},
};
// The count must be updated whenever a row is added or removed.
static_assert(std::size(kFields) == 61);

// "minWidth" -> "min-width"; empty for one-word keys and for the one key without the alias.
std::string kebab_alias(std::string_view camel) {
  // windowClassname is accepted only in its camelCase form; "window-classname" is not looked for.
  if (camel == "windowClassname") return {};
  std::string kebab;
  for (char c : camel) {
    // For example, "dataStoreIdentifier" becomes "data-store-identifier".
    if (c >= 'A' && c <= 'Z') {
      kebab += '-';
      kebab += static_cast<char>(c - 'A' + 'a');
    } else {
      kebab += c;
    }
  }
  // A one-word key such as "x" comes out unchanged. It is returned empty, so the key is not looked
  // up twice and then reported as its own duplicate.
  return kebab == camel ? std::string() : kebab;
}

}  // namespace

Result<WindowSettings> window_settings_from_json(const Json& object) {
  // A non-object fails before any field is read.
  if (!object.is_object()) return fail("window configuration: expected a JSON object");
  WindowSettings settings;
  for (const Field& field : kFields) {
    // For disableInputAccessoryView the forms are the camelCase key,
    // "disable-input-accessory-view" and "disable_input_accessory_view".
    const std::string forms[] = {std::string(field.key), kebab_alias(field.key),
                                 std::string(field.extra_alias)};
    const Json* value = nullptr;
    std::string_view given_key;
    for (const std::string& form : forms) {
      if (form.empty()) continue;
      const auto it = object.find(form);
      if (it == object.end()) continue;
      // For example, {"minWidth":1,"min-width":2} fails with "duplicate field `minWidth`: given as
      // `minWidth` and `min-width`".
      if (value != nullptr) {
        return fail("duplicate field `" + std::string(field.key) + "`: given as `" +
                    std::string(given_key) + "` and `" + form + "`");
      }
      value = &*it;
      given_key = form;
    }
    // The loop walks the table, not the object, so keys the table does not name are ignored
    // without an error.
    if (value == nullptr) continue;
    // The error names the key as the JSON wrote it. With several bad keys, the one earliest in
    // kFields is reported.
    auto status = field.read(*value, given_key, settings);
    if (!status) return fail(std::move(status).error());
  }
  return settings;
}

}  // namespace vb::shell
