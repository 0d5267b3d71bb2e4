/*
 * Holds the command names that the access manifests are built from, as constexpr tables of string
 * views. The tables cover the application's own file commands, the core default set, and each
 * plugin's full command list and default set. PluginCommands ties a manifest key to two spans over
 * these arrays. kCorePlugins and kDialog gather those records so that one loop can build every
 * plugin manifest. All of it lives in static storage, so the spans never dangle and no call order
 * is needed.
 */
#pragma once
// The command lists the compiled-in access manifests are built from. The manifests and the
// resolved grants both read them, so the two cannot disagree.

#include <span>
#include <string_view>

#include "shell/shell_names.hpp"

namespace vb::context::manifest_lists {

using shell::kShellVersionCommand;

using Names = std::span<const std::string_view>;

// A plugin's commands in the order of their identifiers, and its default set given as the
// commands whose "allow-" permissions it lists, in the set's own order.
struct PluginCommands {
  // The key the built manifest is stored under in the manifest map, for instance "core:window".
  std::string_view manifest_key;
  // Every command of the plugin; each one gets both an allow- and a deny- permission.
  Names commands;
  // Commands whose allow- permissions make up the default set, in this order; each entry in the
  // tables below also appears in the plugin's commands, and an entry that did not would name a
  // permission the manifest lacks, since plugin_manifest does not check.
  Names default_set;
};

// clang-format off
inline constexpr std::string_view kAppCommands[] = {
    "pick_directory", "pick_open_path", "read_text_file", "write_text_file", "list_entries",
    "mkdir", "dir_exists", "path_exists", "delete_path", "rename_path", "open_from_arg",
    "associate_files", "ollama_chat",
};

// Whole default sets of other manifests, named by manifest key plus ":default"; it becomes the
// "core" manifest's default set, and that manifest holds no permissions of its own.
inline constexpr std::string_view kCoreDefaultSet[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};

// The shell's version command is named through the shell's constant rather than a literal, both
// here and in the default set.
inline constexpr std::string_view kAppPlugin[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", kShellVersionCommand,
    "version",
};
// Eight of the fifteen app commands; app_hide, app_show, default_window_icon,
// fetch_data_store_identifiers, remove_data_store, set_app_theme and set_dock_visibility get their
// allow- permission but stay out of the default set.
inline constexpr std::string_view kAppPluginDefault[] = {
    "version", "name", kShellVersionCommand, "identifier", "bundle_type", "register_listener",
    "remove_listener", "supports_multiple_windows",
};

// Here the default set holds every command, only in another order.
inline constexpr std::string_view kEventPlugin[] = {"emit", "emit_to", "listen", "unlisten"};
inline constexpr std::string_view kEventPluginDefault[] = {"listen", "unlisten", "emit", "emit_to"};

inline constexpr std::string_view kImagePlugin[] = {"from_bytes", "from_path", "new", "rgba",
                                                    "size"};
// Again every image command; only the order differs from the command list.
inline constexpr std::string_view kImagePluginDefault[] = {"new", "from_bytes", "from_path",
                                                           "rgba", "size"};

inline constexpr std::string_view kMenuPlugin[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
// All 22 menu commands are in the default set.
inline constexpr std::string_view kMenuPluginDefault[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon",
};

inline constexpr std::string_view kPathPlugin[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};
// All eight path commands, in a different order.
inline constexpr std::string_view kPathPluginDefault[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
    "is_absolute",
};

// The single command serves as both the list and the default set in kCorePlugins, so the default
// allows close.
inline constexpr std::string_view kResourcesPlugin[] = {"close"};

inline constexpr std::string_view kTrayPlugin[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};
// All twelve tray commands are in the default set.
inline constexpr std::string_view kTrayPluginDefault[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

inline constexpr std::string_view kWebviewPlugin[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size",
};
// Four of the eighteen webview commands; the others, such as create_webview or print, have allow-
// permissions outside the default set.
inline constexpr std::string_view kWebviewPluginDefault[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
};

inline constexpr std::string_view kWindowPlugin[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
    "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
    "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme",
    "title", "toggle_maximize", "unmaximize", "unminimize",
};
// 28 entries, mostly getters and is_ queries plus internal_toggle_maximize; no set_ command and
// none of center, close, create, destroy, hide or show is in it.
inline constexpr std::string_view kWindowPluginDefault[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
    "internal_toggle_maximize",
};

inline constexpr std::string_view kDialogPlugin[] = {"message", "open", "save"};
inline constexpr std::string_view kDialogPluginDefault[] = {"message", "save", "open"};
// Each entry is inserted into the manifest map with insert_or_assign, so a repeated manifest key
// would let the later entry replace the earlier one.
inline constexpr PluginCommands kCorePlugins[] = {
    {"core:app", kAppPlugin, kAppPluginDefault},
    {"core:event", kEventPlugin, kEventPluginDefault},
    {"core:image", kImagePlugin, kImagePluginDefault},
    {"core:menu", kMenuPlugin, kMenuPluginDefault},
    {"core:path", kPathPlugin, kPathPluginDefault},
    {"core:resources", kResourcesPlugin, kResourcesPlugin},
    {"core:tray", kTrayPlugin, kTrayPluginDefault},
    {"core:webview", kWebviewPlugin, kWebviewPluginDefault},
    {"core:window", kWindowPlugin, kWindowPluginDefault},
};
// Kept outside kCorePlugins because its manifest gets the ask and confirm permissions added after
// the standard build.
inline constexpr PluginCommands kDialog = {"dialog", kDialogPlugin, kDialogPluginDefault};
// clang-format on

}  // namespace vb::context::manifest_lists
