#include "shell/plugins/core_plugins.hpp"

#include <unistd.h>

#include <cmath>

#include "base/try.hpp"
#include "context/constants.hpp"
#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "shell/plugins/arg_readers.hpp"
#include "shell/plugins/command_table.hpp"
#include "shell/plugins/event_registry.hpp"
#include "shell/plugins/image_header.hpp"
#include "shell/plugins/path_rules.hpp"
#include "shell/plugins/resource_table.hpp"
#include "shell/ipc_args.hpp"

namespace vb::shell::plugins {
namespace {

// Everything the plugins keep: per-document resources and listeners, both dropped when their
// document ends.
struct CoreState {
  std::shared_ptr<CorePluginHost> host;
  DirectoryEnvironment env;
  ResourceTables resources;
  EventRegistry events;
  EventRegistry app_events;
  std::uint64_t next_menu_id = 1;
};
using StatePtr = std::shared_ptr<CoreState>;

constexpr std::string_view kMenuEvent = "menu";

void deliver(const std::vector<Delivery>& deliveries, std::string_view event, const Json& payload) {
  for (const Delivery& d : deliveries) {
    d.webview->channel_send(d.handler, 0, event_message(event, d.listener_id, payload));
  }
}

Result<std::string> read_event_name(std::string_view command, const PageInvocation& call) {
  VB_TRY(event, ipc_read_string_arg(command, "event", call));
  if (event->size() > kMaxEventNameBytes) {
    return fail("invalid args `event` for command `" + std::string(command) +
                "`: Event name must be at most " + std::to_string(kMaxEventNameBytes) +
                " bytes long.");
  }
  if (!valid_event_name(*event)) {
    return fail("invalid args `event` for command `" + std::string(command) +
                "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return std::move(*event);
}

// ---- app -----------------------------------------------------------------------------------

CommandTable app_commands(const StatePtr& state) {
  CommandTable t;
  t["version"] = [](const PageInvocation&) -> Result<Json> {
    return Json(std::string(context::kVersionText));
  };
  t["name"] = [](const PageInvocation&) -> Result<Json> {
    return Json(std::string(context::kProductName));
  };
  t[std::string(context::kShellVersionCommand)] = [](const PageInvocation&) -> Result<Json> {
    return Json(std::string(context::kShellVersion));
  };
  t["identifier"] = [state](const PageInvocation&) -> Result<Json> {
    return Json(state->host->identifier());
  };
  t["bundle_type"] = [state](const PageInvocation&) -> Result<Json> {
    auto type = detect_bundle_type(state->env);
    return type ? Json(*type) : Json(nullptr);
  };
  t["supports_multiple_windows"] = [](const PageInvocation&) -> Result<Json> { return Json(true); };
  t["register_listener"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(event, read_event_name(call.command, call));
    VB_TRY(handler, read_u32(call.command, "handler", call));
    VB_TRY(listener, state->app_events.listen(*event, call.webview, *handler));
    return Json(nullptr);
  };
  t["remove_listener"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(event, read_event_name(call.command, call));
    VB_TRY(handler, read_u32(call.command, "handler", call));
    state->app_events.unlisten_handler(*event, *handler, *call.webview);
    return Json(nullptr);
  };
  return t;
}

// ---- event ---------------------------------------------------------------------------------

Result<std::optional<EventTarget>> read_target(const PageInvocation& call) {
  VB_TRY(value, read_value(call.command, "target", call));
  auto target = parse_event_target(**value);
  if (!target) {
    return fail(invalid_args_text(
        call.command, "target",
        invalid_type_reason(**value,
                            "a target {kind: \"Any\"|\"AnyLabel\"|\"Window\"|\"Webview\", "
                            "label: string}")));
  }
  return std::optional<EventTarget>(std::move(*target));
}

Result<Json> read_payload(const PageInvocation& call) {
  VB_TRY(payload, ipc_optional_arg_value(call.command, "payload", call));
  return *payload ? **payload : Json(nullptr);
}

CommandTable event_commands(const StatePtr& state) {
  CommandTable t;
  t["listen"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(event, read_event_name(call.command, call));
    VB_TRY(handler, read_u32(call.command, "handler", call));
    VB_TRY(listener, state->events.listen(*event, call.webview, *handler));
    return Json(*listener);
  };
  t["unlisten"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(event, read_event_name(call.command, call));
    VB_TRY(id, read_u32(call.command, "eventId", call));
    state->events.unlisten(*event, *id, *call.webview);
    return Json(nullptr);
  };
  t["emit"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(event, read_event_name(call.command, call));
    VB_TRY(payload, read_payload(call));
    deliver(state->events.recipients(*event, std::nullopt), *event, *payload);
    return Json(nullptr);
  };
  t["emit_to"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(target, read_target(call));
    VB_TRY(event, read_event_name(call.command, call));
    VB_TRY(payload, read_payload(call));
    deliver(state->events.recipients(*event, *target), *event, *payload);
    return Json(nullptr);
  };
  return t;
}

// ---- image ---------------------------------------------------------------------------------

Result<Json> add_image(const StatePtr& state, const PageInvocation& call,
                       Result<std::shared_ptr<ImageRecord>> image) {
  if (!image) return fail(std::move(image).error());
  ResourceTable& table = state->resources.of(call.webview);
  if (auto room = table.has_room(); !room) return fail(std::move(room).error());
  return Json(table.add(std::move(*image)));
}

Result<std::shared_ptr<ImageRecord>> image_arg(const StatePtr& state, const PageInvocation& call,
                                               std::string_view key) {
  VB_TRY(rid, read_u32(call.command, key, call));
  return state->resources.of(call.webview).get_as<ImageRecord>(*rid, "an image");
}

// Only PNG and ICO of an allowed size reach the decoder.
Result<Json> decode_and_add(const StatePtr& state, const PageInvocation& call,
                            std::span<const std::uint8_t> bytes) {
  VB_TRY(header, read_image_header(bytes));
  return add_image(state, call, state->host->decode_image(bytes, *header));
}

std::string image_file_limit_text() {
  return "the image file is over the limit of " + std::to_string(kImageFileLimit) + " bytes";
}

// At most kImageFileLimit bytes, whatever the path names: a device or a growing file has no end
// to wait for.
Result<std::string> read_image_file(std::string_view path) {
  auto bytes = platform::read_whole_file(path, kImageFileLimit);
  if (!bytes && bytes.error() == platform::kReadLimitPassed) return fail(image_file_limit_text());
  return bytes;
}

BytesCommandTable image_bytes_commands(const StatePtr& state) {
  BytesCommandTable t;
  t["rgba"] = [state](const PageInvocation& call) -> Result<std::string> {
    VB_TRY(image, image_arg(state, call, "rid"));
    const auto& rgba = (*image)->rgba;
    return std::string(reinterpret_cast<const char*>(rgba.data()), rgba.size());
  };
  return t;
}

CommandTable image_commands(const StatePtr& state) {
  CommandTable t;
  t["new"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(rgba, read_byte_list(call.command, "rgba", call));
    VB_TRY(width, read_u32(call.command, "width", call));
    VB_TRY(height, read_u32(call.command, "height", call));
    return add_image(state, call, make_image(std::move(*rgba), *width, *height));
  };
  t["from_bytes"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(bytes, read_byte_list(call.command, "bytes", call));
    return decode_and_add(state, call, *bytes);
  };
  t["from_path"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(path, ipc_read_string_arg(call.command, "path", call));
    // The OS layer refuses a path holding a NUL instead of opening a shorter one.
    VB_TRY(content, read_image_file(*path));
    const auto* data = reinterpret_cast<const std::uint8_t*>(content->data());
    return decode_and_add(state, call, {data, content->size()});
  };
  t["size"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(image, image_arg(state, call, "rid"));
    return Json{{"width", (*image)->width}, {"height", (*image)->height}};
  };
  return t;
}

// ---- menu ----------------------------------------------------------------------------------

Json describe(const MenuNode& node) {
  return Json{{"rid", node.rid}, {"id", node.id}, {"kind", menu_kind_name(node.kind)}};
}

Json describe_or_null(const std::shared_ptr<MenuNode>& node) {
  return node ? describe(*node) : Json(nullptr);
}

Result<std::shared_ptr<MenuNode>> menu_arg(const StatePtr& state, const PageInvocation& call,
                                           std::string_view key = "rid") {
  VB_TRY(rid, read_u32(call.command, key, call));
  return state->resources.of(call.webview).get_as<MenuNode>(*rid, "a menu or menu item");
}

Result<std::shared_ptr<MenuNode>> container_arg(const StatePtr& state, const PageInvocation& call) {
  VB_TRY(node, menu_arg(state, call));
  if (!(*node)->is_container()) {
    return fail("resource id " + std::to_string((*node)->rid) + " is not a menu or a submenu");
  }
  return std::move(*node);
}

Result<std::shared_ptr<MenuNode>> item_of_kind(const StatePtr& state, const PageInvocation& call,
                                               std::initializer_list<MenuKind> kinds,
                                               std::string_view what) {
  VB_TRY(node, menu_arg(state, call));
  for (MenuKind kind : kinds) {
    if ((*node)->kind == kind) return std::move(*node);
  }
  return fail("resource id " + std::to_string((*node)->rid) + " is not " + std::string(what));
}

constexpr std::initializer_list<MenuKind> kTextKinds = {
    MenuKind::submenu, MenuKind::plain, MenuKind::check, MenuKind::icon, MenuKind::predefined};
constexpr std::initializer_list<MenuKind> kEnableKinds = {MenuKind::submenu, MenuKind::plain,
                                                          MenuKind::check, MenuKind::icon};
constexpr std::initializer_list<MenuKind> kAcceleratorKinds = {MenuKind::plain, MenuKind::check,
                                                               MenuKind::icon};

Result<std::vector<std::shared_ptr<MenuNode>>> menu_list_arg(const StatePtr& state,
                                                             const PageInvocation& call,
                                                             std::string_view key) {
  VB_TRY(value, read_value(call.command, key, call));
  const Json& list = **value;
  if (!list.is_array()) {
    return fail(invalid_args_text(call.command, key, invalid_type_reason(list, "a sequence")));
  }
  std::vector<std::shared_ptr<MenuNode>> items;
  for (const Json& entry : list) {
    if (!entry.is_number_unsigned() || entry.get<std::uint64_t>() > 0xFFFFFFFFu) {
      return fail(invalid_args_text(call.command, key, invalid_type_reason(entry, "a u32")));
    }
    VB_TRY(item, state->resources.of(call.webview)
                     .get_as<MenuNode>(entry.get<std::uint32_t>(), "a menu item"));
    items.push_back(std::move(*item));
  }
  return items;
}

std::shared_ptr<MenuNode> add_node(const StatePtr& state, const PageInvocation& call,
                                   std::shared_ptr<MenuNode> node) {
  if (node->id.empty()) node->id = "trama-menu-" + std::to_string(state->next_menu_id++);
  node->rid = state->resources.of(call.webview).add(node);
  return node;
}

Result<Json> new_menu(const StatePtr& state, const PageInvocation& call) {
  const std::string_view cmd = call.command;
  VB_TRY(kind_name, ipc_read_string_arg(cmd, "kind", call));
  auto kind = menu_kind_from_name(*kind_name);
  if (!kind) {
    return fail(invalid_args_text(cmd, "kind",
                                  "unknown variant `" + *kind_name +
                                      "`, expected one of `Menu`, `Submenu`, `MenuItem`, "
                                      "`Check`, `Icon`, `Predefined`"));
  }
  auto node = std::make_shared<MenuNode>();
  node->kind = *kind;
  VB_TRY(id, ipc_read_optional_string_arg(cmd, "id", call));
  VB_TRY(text, ipc_read_optional_string_arg(cmd, "text", call));
  VB_TRY(enabled, ipc_read_optional_bool_arg(cmd, "enabled", call));
  VB_TRY(checked, ipc_read_optional_bool_arg(cmd, "checked", call));
  VB_TRY(accelerator, ipc_read_optional_string_arg(cmd, "accelerator", call));
  VB_TRY(icon, read_optional_u32(cmd, "icon", call));
  VB_TRY(item, ipc_read_optional_string_arg(cmd, "item", call));
  if (*id) node->id = **id;
  if (*text) node->text = **text;
  node->enabled = enabled->value_or(true);
  node->checked = checked->value_or(false);
  if (*accelerator) {
    VB_TRY(parsed, accelerator_to_gtk(**accelerator));
    node->accelerator = **accelerator;
  }
  if (*icon) {
    VB_TRY(image, state->resources.of(call.webview).get_as<ImageRecord>(**icon, "an image"));
    node->icon = std::move(*image);
  }
  if (node->kind == MenuKind::predefined) {
    if (!*item) return fail(invalid_args_text(cmd, "item", "a predefined item needs `item`"));
    auto predefined = predefined_from_name(**item);
    if (!predefined) {
      return fail(invalid_args_text(cmd, "item", "unknown predefined item `" + **item + "`"));
    }
    node->predefined = *predefined;
    if (!*text) node->text = std::string(predefined_default_text(*predefined));
  }
  if (node->is_container()) {
    VB_TRY(has_items, ipc_optional_arg_value(cmd, "items", call));
    if (*has_items) {
      VB_TRY(items, menu_list_arg(state, call, "items"));
      if (auto inserted = menu_insert(*node, *items, 0); !inserted) return fail(inserted.error());
    }
  }
  if (auto room = state->resources.of(call.webview).has_room(); !room) {
    return fail(std::move(room).error());
  }
  add_node(state, call, node);
  return Json{{"rid", node->rid}, {"id", node->id}};
}

std::shared_ptr<MenuNode> make_item(const StatePtr& state, const PageInvocation& call,
                                    MenuKind kind, std::string text,
                                    std::optional<PredefinedItem> predefined = std::nullopt) {
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  if (predefined) {
    node->predefined = *predefined;
    text = std::string(predefined_default_text(*predefined));
  }
  node->text = std::move(text);
  return add_node(state, call, node);
}

std::shared_ptr<MenuNode> default_menu(const StatePtr& state, const PageInvocation& call) {
  auto submenu = [&](std::string text, std::initializer_list<PredefinedItem> items) {
    auto sub = make_item(state, call, MenuKind::submenu, std::move(text));
    for (PredefinedItem p : items) {
      (void)menu_insert(*sub, make_item(state, call, MenuKind::predefined, "", p),
                        sub->children.size());
    }
    return sub;
  };
  auto menu = make_item(state, call, MenuKind::menu, "");
  using P = PredefinedItem;
  // Fresh items in a fresh menu, two levels deep: nothing here can be refused.
  (void)menu_insert(
      *menu,
      {submenu("File", {P::close_window, P::separator, P::quit}),
       submenu("Edit", {P::undo, P::redo, P::separator, P::cut, P::copy, P::paste, P::select_all}),
       submenu("View", {P::fullscreen}),
       submenu("Window", {P::minimize, P::maximize, P::separator, P::close_window}),
       submenu("Help", {P::about})},
      0);
  return menu;
}

Result<PopupPoint> popup_point_arg(std::string_view command, const Json& p) {
  if (!p.is_object() || !p.contains("x") || !p.contains("y") || !p["x"].is_number() ||
      !p["y"].is_number()) {
    return fail(invalid_args_text(command, "at", invalid_type_reason(p, "{x: f64, y: f64}")));
  }
  const PopupPoint point{p["x"].get<double>(), p["y"].get<double>()};
  // The toolkit takes whole pixels: anything it could not hold is refused before the cast.
  const std::string limit = std::to_string(static_cast<int>(kPopupCoordinateLimit));
  for (double v : {point.x, point.y}) {
    if (!std::isfinite(v) || std::fabs(v) > kPopupCoordinateLimit) {
      return fail(invalid_args_text(
          command, "at", "x and y must be finite numbers from -" + limit + " to " + limit));
    }
  }
  return point;
}

Result<std::string> window_arg(const PageInvocation& call) {
  VB_TRY(window, ipc_read_optional_string_arg(call.command, "window", call));
  return *window ? **window : call.webview->window_label();
}

CommandTable menu_commands(const StatePtr& state) {
  CommandTable t;
  auto changed = [state](const MenuNode& item) { state->host->menu_item_changed(item); };
  t["new"] = [state](const PageInvocation& call) { return new_menu(state, call); };
  auto adder = [state](bool at_start, bool at_position) {
    return [state, at_start, at_position](const PageInvocation& call) -> Result<Json> {
      VB_TRY(parent, container_arg(state, call));
      VB_TRY(items, menu_list_arg(state, call, "items"));
      std::size_t position = at_start ? 0 : (*parent)->children.size();
      if (at_position) {
        VB_TRY(at, read_u32(call.command, "position", call));
        position = *at;
      }
      if (auto inserted = menu_insert(**parent, *items, position); !inserted) {
        return fail(inserted.error());
      }
      state->host->menu_items_inserted(**parent, position, items->size());
      return Json(nullptr);
    };
  };
  t["append"] = adder(false, false);
  t["prepend"] = adder(true, false);
  t["insert"] = adder(false, true);
  t["remove"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(parent, container_arg(state, call));
    VB_TRY(item, menu_arg(state, call, "item"));
    if (auto removed = menu_remove(**parent, **item); !removed) return fail(removed.error());
    state->host->menu_item_removed(**item);
    return Json(nullptr);
  };
  t["remove_at"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(parent, container_arg(state, call));
    VB_TRY(position, read_u32(call.command, "position", call));
    VB_TRY(removed, menu_remove_at(**parent, *position));
    state->host->menu_item_removed(**removed);
    return describe(**removed);
  };
  t["items"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(parent, container_arg(state, call));
    Json list = Json::array();
    for (const auto& child : (*parent)->children) list.push_back(describe(*child));
    return list;
  };
  t["get"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(parent, container_arg(state, call));
    VB_TRY(id, ipc_read_string_arg(call.command, "id", call));
    return describe_or_null(menu_find(**parent, *id));
  };
  t["popup"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(menu, container_arg(state, call));
    VB_TRY(window, window_arg(call));
    VB_TRY(at, ipc_optional_arg_value(call.command, "at", call));
    std::optional<PopupPoint> point;
    if (*at) {
      VB_TRY(read, popup_point_arg(call.command, **at));
      point = *read;
    }
    if (auto shown = state->host->popup_menu(*window, *menu, point); !shown)
      return fail(shown.error());
    return Json(nullptr);
  };
  t["create_default"] = [state](const PageInvocation& call) -> Result<Json> {
    constexpr std::size_t kDefaultMenuNodes = 22;
    if (auto room = state->resources.of(call.webview).has_room(kDefaultMenuNodes); !room) {
      return fail(std::move(room).error());
    }
    auto menu = default_menu(state, call);
    return Json{{"rid", menu->rid}, {"id", menu->id}};
  };
  t["set_as_app_menu"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(menu, item_of_kind(state, call, {MenuKind::menu}, "a menu"));
    return describe_or_null(state->host->set_app_menu(*menu));
  };
  t["set_as_window_menu"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(menu, item_of_kind(state, call, {MenuKind::menu}, "a menu"));
    VB_TRY(window, window_arg(call));
    VB_TRY(previous, state->host->set_window_menu(*window, *menu));
    return describe_or_null(*previous);
  };
  t["text"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(item, item_of_kind(state, call, kTextKinds, "an item with a text"));
    return Json((*item)->text);
  };
  t["set_text"] = [state, changed](const PageInvocation& call) -> Result<Json> {
    VB_TRY(item, item_of_kind(state, call, kTextKinds, "an item with a text"));
    VB_TRY(text, ipc_read_string_arg(call.command, "text", call));
    (*item)->text = std::move(*text);
    changed(**item);
    return Json(nullptr);
  };
  t["is_enabled"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(item, item_of_kind(state, call, kEnableKinds, "an item that can be disabled"));
    return Json((*item)->enabled);
  };
  t["set_enabled"] = [state, changed](const PageInvocation& call) -> Result<Json> {
    VB_TRY(item, item_of_kind(state, call, kEnableKinds, "an item that can be disabled"));
    VB_TRY(enabled, ipc_read_bool_arg(call.command, "enabled", call));
    (*item)->enabled = *enabled;
    changed(**item);
    return Json(nullptr);
  };
  t["set_accelerator"] = [state, changed](const PageInvocation& call) -> Result<Json> {
    VB_TRY(item, item_of_kind(state, call, kAcceleratorKinds, "an item with an accelerator"));
    VB_TRY(accelerator, ipc_read_optional_string_arg(call.command, "accelerator", call));
    if (*accelerator) {
      VB_TRY(parsed, accelerator_to_gtk(**accelerator));
    }
    (*item)->accelerator = accelerator->value_or("");
    changed(**item);
    return Json(nullptr);
  };
  auto macos_only = [](const PageInvocation& call) -> Result<Json> {
    return fail("`" + call.command + "` is only available on macOS");
  };
  t["set_as_windows_menu_for_nsapp"] = macos_only;
  t["set_as_help_menu_for_nsapp"] = macos_only;
  t["is_checked"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(item, item_of_kind(state, call, {MenuKind::check}, "a check item"));
    return Json((*item)->checked);
  };
  t["set_checked"] = [state, changed](const PageInvocation& call) -> Result<Json> {
    VB_TRY(item, item_of_kind(state, call, {MenuKind::check}, "a check item"));
    VB_TRY(checked, ipc_read_bool_arg(call.command, "checked", call));
    (*item)->checked = *checked;
    changed(**item);
    return Json(nullptr);
  };
  t["set_icon"] = [state, changed](const PageInvocation& call) -> Result<Json> {
    VB_TRY(item, item_of_kind(state, call, {MenuKind::icon}, "an icon item"));
    VB_TRY(icon, read_optional_u32(call.command, "icon", call));
    std::shared_ptr<ImageRecord> image;
    if (*icon) {
      VB_TRY(found, state->resources.of(call.webview).get_as<ImageRecord>(**icon, "an image"));
      image = std::move(*found);
    }
    (*item)->icon = std::move(image);
    changed(**item);
    return Json(nullptr);
  };
  return t;
}

// ---- path ----------------------------------------------------------------------------------

std::string current_directory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer)) return buffer;
  return "/";
}

CommandTable path_commands(const StatePtr& state) {
  CommandTable t;
  t["resolve_directory"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(name, ipc_read_string_arg(call.command, "directory", call));
    auto directory = base_directory_from_name(*name);
    if (!directory) {
      return fail(
          invalid_args_text(call.command, "directory", "unknown base folder `" + *name + "`"));
    }
    VB_TRY(path, ipc_read_optional_string_arg(call.command, "path", call));
    VB_TRY(base, resolve_base_directory(*directory, state->env));
    if (!*path || (*path)->empty()) return Json(*base);
    return Json(path_join({*base, **path}));
  };
  t["resolve"] = [](const PageInvocation& call) -> Result<Json> {
    VB_TRY(paths, read_string_list(call.command, "paths", call));
    return Json(path_resolve(current_directory(), *paths));
  };
  t["normalize"] = [](const PageInvocation& call) -> Result<Json> {
    VB_TRY(path, ipc_read_string_arg(call.command, "path", call));
    return Json(path_normalize(*path));
  };
  t["join"] = [](const PageInvocation& call) -> Result<Json> {
    VB_TRY(paths, read_string_list(call.command, "paths", call));
    return Json(path_join(*paths));
  };
  t["dirname"] = [](const PageInvocation& call) -> Result<Json> {
    VB_TRY(path, ipc_read_string_arg(call.command, "path", call));
    VB_TRY(dir, path_dirname(*path));
    return Json(*dir);
  };
  t["extname"] = [](const PageInvocation& call) -> Result<Json> {
    VB_TRY(path, ipc_read_string_arg(call.command, "path", call));
    VB_TRY(ext, path_extname(*path));
    return Json(*ext);
  };
  t["basename"] = [](const PageInvocation& call) -> Result<Json> {
    VB_TRY(path, ipc_read_string_arg(call.command, "path", call));
    VB_TRY(ext, ipc_read_optional_string_arg(call.command, "ext", call));
    VB_TRY(name, path_basename(*path, ext->value_or("")));
    return Json(*name);
  };
  t["is_absolute"] = [](const PageInvocation& call) -> Result<Json> {
    VB_TRY(path, ipc_read_string_arg(call.command, "path", call));
    return Json(path_is_absolute(*path));
  };
  return t;
}

// ---- resources -----------------------------------------------------------------------------

CommandTable resources_commands(const StatePtr& state) {
  CommandTable t;
  t["close"] = [state](const PageInvocation& call) -> Result<Json> {
    VB_TRY(rid, read_u32(call.command, "rid", call));
    if (!state->resources.of(call.webview).close(*rid)) {
      return fail("resource id " + std::to_string(*rid) + " is invalid");
    }
    return Json(nullptr);
  };
  return t;
}

#undef VB_TRY

}  // namespace

std::optional<std::string> detect_bundle_type(const DirectoryEnvironment& env) {
  if (auto image = env.variable("APPIMAGE"); image && path_is_absolute(*image)) {
    return std::string("appimage");
  }
  if (!env.executable_path.starts_with("/usr/")) return std::nullopt;
  const std::string package(context::kPackageName);
  std::string dashed = package;
  for (char& c : dashed) {
    if (c == '_') c = '-';
  }
  for (const std::string& name : {dashed, package}) {
    auto list = env.read_file("/var/lib/dpkg/info/" + name + ".list");
    if (list && list->find(env.executable_path + "\n") != std::string::npos) {
      return std::string("deb");
    }
  }
  return std::nullopt;
}

std::vector<Plugin> make_logic_plugins(std::shared_ptr<CorePluginHost> host,
                                       DirectoryEnvironment env) {
  auto state = std::make_shared<CoreState>();
  state->host = host;
  state->env = std::move(env);
  // A picked item reaches the page's app listeners and its "menu" event listeners.
  std::weak_ptr<CoreState> weak = state;
  host->on_menu_activated = [weak](const std::string& id) {
    auto s = weak.lock();
    if (!s) return;
    const Json payload{{"id", id}};
    deliver(s->app_events.recipients(kMenuEvent, std::nullopt), kMenuEvent, payload);
    deliver(s->events.recipients(kMenuEvent, std::nullopt), kMenuEvent, payload);
  };
  std::vector<Plugin> plugins;
  plugins.push_back(table_plugin("app", app_commands(state)));
  plugins.push_back(table_plugin("event", event_commands(state)));
  plugins.push_back(table_plugin("image", image_commands(state), image_bytes_commands(state)));
  plugins.push_back(table_plugin("menu", menu_commands(state)));
  plugins.push_back(table_plugin("path", path_commands(state)));
  plugins.push_back(table_plugin("resources", resources_commands(state)));
  return plugins;
}

}  // namespace vb::shell::plugins
