#include "context/access_grants.hpp"

#include <span>

#include "context/constants.hpp"
#include "shell/shell_names.hpp"

namespace vb::context {
namespace {

using shell::AccessTable;
using shell::CommandGrant;
using shell::kShellVersionCommand;
using shell::LocalOrigin;
using shell::RemoteOrigin;

// The commands one permission set of the capability reaches, grouped by plugin; empty plugin
// for the application's own commands. Groups and commands in key order.
struct KeyGroup {
  std::string_view plugin;
  std::span<const std::string_view> commands;
};

// clang-format off
constexpr std::string_view kAppBeforePlugins[] = {
    "associate_files", "delete_path", "dir_exists", "list_entries", "mkdir", "ollama_chat",
    "open_from_arg", "path_exists", "pick_directory", "pick_open_path",
};
constexpr std::string_view kApp[] = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener",
    "supports_multiple_windows", kShellVersionCommand, "version",
};
constexpr std::string_view kDialog[] = {"message", "open", "save"};
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenu[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
constexpr std::string_view kPath[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kTray[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};
constexpr std::string_view kWebview[] = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};
constexpr std::string_view kWindow[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
};
constexpr std::string_view kAppAfterPlugins[] = {"read_text_file", "rename_path",
                                                 "write_text_file"};

constexpr KeyGroup kAllowedGroups[] = {
    {{}, kAppBeforePlugins}, {"app", kApp},     {"dialog", kDialog},   {"event", kEvent},
    {"image", kImage},       {"menu", kMenu},   {"path", kPath},       {"resources", kResources},
    {"tray", kTray},         {"webview", kWebview}, {"window", kWindow}, {{}, kAppAfterPlugins},
};
// clang-format on

std::string plugin_key(std::string_view plugin, std::string_view command) {
  if (plugin.empty()) return std::string(command);
  std::string key = "plugin:";
  key.reserve(key.size() + plugin.size() + 1 + command.size());
  key.append(plugin).append("|").append(command);
  return key;
}

Result<std::vector<url::Glob>> one_glob(std::string_view text) {
  auto glob = url::Glob::compile(text);
  if (!glob) return fail(std::move(glob).error());
  std::vector<url::Glob> globs;
  globs.push_back(std::move(*glob));
  return globs;
}

Result<CommandGrant> remote_grant(std::string_view pattern_text, std::string_view window_glob) {
  auto pattern = url::UrlPattern::compile_with_wildcard_defaults(pattern_text);
  if (!pattern) return fail(std::move(pattern).error());
  auto windows = one_glob(window_glob);
  if (!windows) return fail(std::move(windows).error());
  return CommandGrant{RemoteOrigin{std::string(pattern_text), std::move(*pattern)},
                      std::move(*windows),
                      {},
                      std::nullopt};
}

Result<std::vector<CommandGrant>> grants_of_one_key(const GrantPatternTexts& patterns) {
  std::vector<CommandGrant> grants;
  grants.reserve(3);
  auto local_windows = one_glob(patterns.window_glob);
  if (!local_windows) return fail(std::move(local_windows).error());
  grants.push_back(CommandGrant{LocalOrigin{}, std::move(*local_windows), {}, std::nullopt});
  for (const std::string* text : {&patterns.loopback_pattern, &patterns.maker_site_pattern}) {
    auto grant = remote_grant(*text, patterns.window_glob);
    if (!grant) return fail(std::move(grant).error());
    grants.push_back(std::move(*grant));
  }
  return grants;
}

}  // namespace

GrantPatternTexts compiled_in_grant_patterns() {
  return GrantPatternTexts{std::string(kMainWindowLabel), "http://127.0.0.1:8080/*",
                           "https://" + std::string(kMakerHost) + "/*"};
}

std::vector<std::string> allowed_command_keys() {
  std::vector<std::string> keys;
  for (const KeyGroup& group : kAllowedGroups) {
    for (std::string_view command : group.commands)
      keys.push_back(plugin_key(group.plugin, command));
  }
  return keys;
}

Result<AccessTable> build_access_table(const GrantPatternTexts& patterns) {
  AccessTable table;
  for (std::string& key : allowed_command_keys()) {
    auto grants = grants_of_one_key(patterns);
    if (!grants) return fail(std::move(grants).error());
    table.allowed.insert_or_assign(std::move(key), std::move(*grants));
  }
  table.app_has_manifest = true;
  return table;
}

}  // namespace vb::context
