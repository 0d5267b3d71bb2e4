/*
 * Carries out the menu plugin's page commands on a tree of MenuNode objects. Each node is
 * registered in the resource table of the calling webview and is named afterwards by its rid. A
 * handler reads rids from the call, checks the node's kind, then changes the tree through
 * menu_insert or menu_remove, or changes one field. The host is told only after the change has
 * succeeded, so it never sees a refused one. The state the handlers share is the per-webview
 * resource table and the counter that names nodes made without an id.
 */
#include "shell/plugins/menu_plugin.hpp"

#include <cmath>

#include "base/try.hpp"
#include "shell/ipc_args.hpp"
#include "shell/plugins/arg_readers.hpp"

namespace vb::shell::plugins {
namespace {

// The short form of a node in replies, read by the page as { rid, id, kind }, with kind given by
// menu_kind_name.
Json describe(const MenuNode& node) {
  return Json{{"rid", node.rid}, {"id", node.id}, {"kind", menu_kind_name(node.kind)}};
}

// Null stands for "none", as when a search finds nothing or the host hands back no node.
Json describe_or_null(const std::shared_ptr<MenuNode>& node) {
  return node ? describe(*node) : Json(nullptr);
}

// Reads a u32 under `key` and looks it up in the calling webview's table only, so a rid from
// another page is never found. Any resource that is not a MenuNode is refused with the given
// wording.
Result<std::shared_ptr<MenuNode>> menu_arg(const StatePtr& state, const PageInvocation& call,
                                           std::string_view key = "rid") {
  VB_TRY(rid, read_u32(call.command, key, call));
  return state->resources.of(call.webview).get_as<MenuNode>(*rid, "a menu or menu item");
}

// Passes only menus and submenus, the kinds that can hold children. Any other item is refused even
// though it is a valid menu resource.
Result<std::shared_ptr<MenuNode>> container_arg(const StatePtr& state, const PageInvocation& call) {
  VB_TRY(node, menu_arg(state, call));
  if (!(*node)->is_container()) {
    return fail(ResourceTable::invalid_resource_text((*node)->rid, "a menu or a submenu"));
  }
  return std::move(*node);
}

// Accepts the node only if its kind is one of `kinds`; `what` is the wording of the error
// otherwise.
Result<std::shared_ptr<MenuNode>> item_of_kind(const StatePtr& state, const PageInvocation& call,
                                               std::initializer_list<MenuKind> kinds,
                                               std::string_view what) {
  VB_TRY(node, menu_arg(state, call));
  for (MenuKind kind : kinds) {
    if ((*node)->kind == kind) return std::move(*node);
  }
  return fail(ResourceTable::invalid_resource_text((*node)->rid, what));
}

// Every kind but a top-level menu carries a text. Enabling leaves out predefined items as well,
// and accelerators are only for plain, check and icon items.
constexpr std::initializer_list<MenuKind> kTextKinds = {
    MenuKind::submenu, MenuKind::plain, MenuKind::check, MenuKind::icon, MenuKind::predefined};
constexpr std::initializer_list<MenuKind> kEnableKinds = {MenuKind::submenu, MenuKind::plain,
                                                          MenuKind::check, MenuKind::icon};
constexpr std::initializer_list<MenuKind> kAcceleratorKinds = {MenuKind::plain, MenuKind::check,
                                                               MenuKind::icon};

// Resolves every entry before anything is changed, so a bad entry leaves the tree as it was.
// Negative numbers fail is_number_unsigned, and values past 0xFFFFFFFF, such as 4294967296, are
// refused before the narrowing get. Repeated rids pass here; menu_insert refuses them.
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

// A generated id is taken only when the page gave none, so the counter advances once per unnamed
// node, giving "trama-menu-0", "trama-menu-1", and so on. Callers check the table for room first.
std::shared_ptr<MenuNode> add_node(const StatePtr& state, const PageInvocation& call,
                                   std::shared_ptr<MenuNode> node) {
  if (node->id.empty()) node->id = "trama-menu-" + std::to_string(state->next_menu_id++);
  node->rid = state->resources.of(call.webview).add(node);
  return node;
}

// Every argument is read and checked before the node is registered, so a failure at any step
// leaves nothing in the table.
Result<Json> new_menu(const StatePtr& state, const PageInvocation& call) {
  const std::string_view cmd = call.command;
  VB_TRY(kind_name, ipc_read_string_arg("kind", call));
  auto kind = menu_kind_from_name(*kind_name);
  if (!kind) {
    return fail(invalid_args_text(cmd, "kind",
                                  "unknown variant `" + *kind_name +
                                      "`, expected one of `Menu`, `Submenu`, `MenuItem`, "
                                      "`Check`, `Icon`, `Predefined`"));
  }
  auto node = std::make_shared<MenuNode>();
  node->kind = *kind;
  VB_TRY(id, ipc_read_optional_string_arg("id", call));
  VB_TRY(text, ipc_read_optional_string_arg("text", call));
  VB_TRY(enabled, ipc_read_optional_bool_arg("enabled", call));
  VB_TRY(checked, ipc_read_optional_bool_arg("checked", call));
  VB_TRY(accelerator, ipc_read_optional_string_arg("accelerator", call));
  VB_TRY(icon, read_optional_u32(cmd, "icon", call));
  VB_TRY(item, ipc_read_optional_string_arg("item", call));
  if (*id) node->id = **id;
  if (*text) node->text = **text;
  node->enabled = enabled->value_or(true);
  node->checked = checked->value_or(false);
  if (*accelerator) {
    // The accelerator is parsed here only to check it. The stored value is the page's own
    // spelling, and the converted form is thrown away.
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
    // Only an absent text takes the stock wording; an empty `text` that was sent counts as given
    // and stays empty.
    if (!*text) node->text = std::string(predefined_default_text(*predefined));
  }
  if (node->is_container()) {
    VB_TRY(has_items, ipc_optional_arg_value("items", call));
    // Initial items go in before the node is registered, and the room check comes after them, so a
    // full table still leaves no new entry behind.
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

// Builds and registers one node at once, with no room check. For a predefined item the stock text
// replaces whatever `text` was passed.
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

// Registers 22 nodes in creation order: the menu, five submenus and 16 predefined items (3 + 7 + 1
// + 4 + 1). The create_default handler reserves exactly that many first.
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

// `at` must be an object with numeric x and y. NaN, infinities and values whose magnitude is past
// kPopupCoordinateLimit are refused, so the later cast to whole pixels cannot overflow; 1e12, for
// example, is refused.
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

// An explicit `window` label wins; otherwise the window of the calling webview is used.
Result<std::string> window_arg(const PageInvocation& call) {
  VB_TRY(window, ipc_read_optional_string_arg("window", call));
  return *window ? **window : call.webview->window_label();
}

// One factory makes append (position = current size), prepend (0) and insert (the `position`
// argument, which overrides both). A position past the end is refused by menu_insert. The host
// learns the start and the count only after the insert has succeeded.
JsonHandler adder(const StatePtr& state, bool at_start, bool at_position) {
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
}

// These commands always fail on this platform, whatever arguments are given.
Result<Json> macos_only(const PageInvocation& call) {
  return fail("`" + call.command + "` is only available on macOS");
}

}  // namespace

// Every page function hands on its argument object as it is.
PluginCommands menu_plugin(const StatePtr& state) {
  // Tells the host that a field of an item changed; the setters call it only after a successful
  // update.
  auto changed = [state](const MenuNode& item) { state->host->menu_item_changed(item); };
  return {
      "menu",
      {
          {"new", {"new"}, JsonHandler([state](const PageInvocation& call) {
             return new_menu(state, call);
           })},
          {"append", {"append"}, adder(state, false, false)},
          {"prepend", {"prepend"}, adder(state, true, false)},
          {"insert", {"insert"}, adder(state, false, true)},
          {"remove", {"remove"}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(parent, container_arg(state, call));
             VB_TRY(item, menu_arg(state, call, "item"));
             // Fails when `item` is not a direct child of `parent`, and in that case the host is
             // not told.
             if (auto removed = menu_remove(**parent, **item); !removed)
               return fail(removed.error());
             state->host->menu_item_removed(**item);
             return Json(nullptr);
           })},
          {"remove_at",
           {"removeAt"},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(parent, container_arg(state, call));
             VB_TRY(position, read_u32(call.command, "position", call));
             VB_TRY(removed, menu_remove_at(**parent, *position));
             state->host->menu_item_removed(**removed);
             // The reply describes the removed node, which stays in the resource table and can be
             // inserted elsewhere.
             return describe(**removed);
           })},
          {"items", {"items"}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(parent, container_arg(state, call));
             Json list = Json::array();
             // Lists direct children only, in order; deeper items are found with `get`.
             for (const auto& child : (*parent)->children) list.push_back(describe(*child));
             return list;
           })},
          {"get", {"get"}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(parent, container_arg(state, call));
             VB_TRY(id, ipc_read_string_arg("id", call));
             // menu_find searches depth-first in item order and skips `parent` itself; null when
             // no item has the id.
             return describe_or_null(menu_find(**parent, *id));
           })},
          {"popup", {"popup"}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(menu, container_arg(state, call));
             VB_TRY(window, window_arg(call));
             VB_TRY(at, ipc_optional_arg_value("at", call));
             std::optional<PopupPoint> point;
             if (*at) {
               VB_TRY(read, popup_point_arg(call.command, **at));
               point = *read;
             }
             if (auto shown = state->host->popup_menu(*window, *menu, point); !shown)
               return fail(shown.error());
             return Json(nullptr);
           })},
          {"create_default",
           {"createDefault"},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             // Must equal the number of nodes default_menu registers (1 + 5 + 16), because
             // make_item does no room check of its own.
             constexpr std::size_t kDefaultMenuNodes = 22;
             if (auto room = state->resources.of(call.webview).has_room(kDefaultMenuNodes); !room) {
               return fail(std::move(room).error());
             }
             auto menu = default_menu(state, call);
             return Json{{"rid", menu->rid}, {"id", menu->id}};
           })},
          {"set_as_app_menu",
           {"setAsAppMenu"},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(menu, item_of_kind(state, call, {MenuKind::menu}, "a menu"));
             // Only a top-level menu may become the app menu; the reply describes the node the
             // host returns, or null.
             return describe_or_null(state->host->set_app_menu(*menu));
           })},
          {"set_as_window_menu",
           {"setAsWindowMenu"},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(menu, item_of_kind(state, call, {MenuKind::menu}, "a menu"));
             VB_TRY(window, window_arg(call));
             VB_TRY(previous, state->host->set_window_menu(*window, *menu));
             return describe_or_null(*previous);
           })},
          {"text", {"text"}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(item, item_of_kind(state, call, kTextKinds, "an item with a text"));
             return Json((*item)->text);
           })},
          {"set_text",
           {"setText"},
           JsonHandler([state, changed](const PageInvocation& call) -> Result<Json> {
             VB_TRY(item, item_of_kind(state, call, kTextKinds, "an item with a text"));
             VB_TRY(text, ipc_read_string_arg("text", call));
             (*item)->text = std::move(*text);
             changed(**item);
             return Json(nullptr);
           })},
          {"is_enabled",
           {"isEnabled"},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             // Predefined items and top-level menus are refused here; kEnableKinds leaves them
             // out.
             VB_TRY(item, item_of_kind(state, call, kEnableKinds, "an item that can be disabled"));
             return Json((*item)->enabled);
           })},
          {"set_enabled",
           {"setEnabled"},
           JsonHandler([state, changed](const PageInvocation& call) -> Result<Json> {
             VB_TRY(item, item_of_kind(state, call, kEnableKinds, "an item that can be disabled"));
             VB_TRY(enabled, ipc_read_bool_arg("enabled", call));
             (*item)->enabled = *enabled;
             changed(**item);
             return Json(nullptr);
           })},
          {"set_accelerator",
           {"setAccelerator"},
           JsonHandler([state, changed](const PageInvocation& call) -> Result<Json> {
             VB_TRY(item,
                    item_of_kind(state, call, kAcceleratorKinds, "an item with an accelerator"));
             VB_TRY(accelerator, ipc_read_optional_string_arg("accelerator", call));
             // An absent accelerator clears it, stored as an empty string. A given one must parse
             // before it replaces the old value.
             if (*accelerator) {
               VB_TRY(parsed, accelerator_to_gtk(**accelerator));
             }
             (*item)->accelerator = accelerator->value_or("");
             changed(**item);
             return Json(nullptr);
           })},
          {"set_as_windows_menu_for_nsapp", {"setAsWindowsMenuForNsapp"}, JsonHandler(macos_only)},
          {"set_as_help_menu_for_nsapp", {"setAsHelpMenuForNsapp"}, JsonHandler(macos_only)},
          {"is_checked",
           {"isChecked"},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(item, item_of_kind(state, call, {MenuKind::check}, "a check item"));
             return Json((*item)->checked);
           })},
          {"set_checked",
           {"setChecked"},
           JsonHandler([state, changed](const PageInvocation& call) -> Result<Json> {
             VB_TRY(item, item_of_kind(state, call, {MenuKind::check}, "a check item"));
             VB_TRY(checked, ipc_read_bool_arg("checked", call));
             (*item)->checked = *checked;
             changed(**item);
             return Json(nullptr);
           })},
          {"set_icon",
           {"setIcon"},
           JsonHandler([state, changed](const PageInvocation& call) -> Result<Json> {
             VB_TRY(item, item_of_kind(state, call, {MenuKind::icon}, "an icon item"));
             // An absent `icon` clears the item's image; a given rid must name an image of the
             // same webview.
             VB_TRY(icon, read_optional_u32(call.command, "icon", call));
             std::shared_ptr<ImageRecord> image;
             if (*icon) {
               VB_TRY(found,
                      state->resources.of(call.webview).get_as<ImageRecord>(**icon, "an image"));
               image = std::move(*found);
             }
             (*item)->icon = std::move(image);
             changed(**item);
             return Json(nullptr);
           })},
      },
  };
}

}  // namespace vb::shell::plugins
