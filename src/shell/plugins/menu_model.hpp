#pragma once
// Menus as the menu plugin holds them; the GTK side builds real menus from this model.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/plugins/image_record.hpp"
#include "shell/plugins/resource_table.hpp"

namespace vb::shell::plugins {

enum class MenuKind { menu, submenu, plain, check, icon, predefined };

std::optional<MenuKind> menu_kind_from_name(std::string_view name);
std::string_view menu_kind_name(MenuKind kind);  // "Menu", "Submenu", "MenuItem", ...

// Stock items the shell knows how to carry out.
enum class PredefinedItem {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  close_window,
  quit,
  about
};
std::optional<PredefinedItem> predefined_from_name(std::string_view name);
std::string_view predefined_default_text(PredefinedItem item);

// Levels of items below a menu or a free submenu: every chain of submenus fits in this many, so
// walks over a tree are shallow. Deeper nesting is refused when it would be made.
inline constexpr std::size_t kMenuDepthLimit = 16;
// Items of one menu or submenu: the toolkit's menus take time quadratic in their length to build.
inline constexpr std::size_t kMenuItemLimit = 10'000;

struct MenuNode : Resource {
  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  ~MenuNode() override;

  MenuKind kind = MenuKind::plain;
  ResourceId rid = 0;  // its id in the resource table of the page that made it
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;  // as the page wrote it; empty for none
  std::shared_ptr<ImageRecord> icon;
  PredefinedItem predefined = PredefinedItem::separator;
  // Only menus and submenus have children; each child is also in the page's resource table.
  std::vector<std::shared_ptr<MenuNode>> children;
  // The one menu or submenu holding this item, null while it is in none; kept by the functions
  // below and cleared when the holder goes.
  MenuNode* parent = nullptr;

  bool is_container() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
};

// Puts `items` at `position` (0 to size) of `parent`, all or none. An item has one place at most:
// one already in a menu (this one included), or listed twice, is refused. A menu cannot go inside
// another one, nothing can go inside itself or one of its own items, no chain of submenus may
// grow past kMenuDepthLimit, and no menu past kMenuItemLimit items.
Status<> menu_insert(MenuNode& parent, const std::vector<std::shared_ptr<MenuNode>>& items,
                     std::size_t position);
Status<> menu_insert(MenuNode& parent, std::shared_ptr<MenuNode> item, std::size_t position);
// Takes `item` out of `parent`, where it is free to go elsewhere.
Status<> menu_remove(MenuNode& parent, const MenuNode& item);
Result<std::shared_ptr<MenuNode>> menu_remove_at(MenuNode& parent, std::size_t position);
// Depth-first search by id, in item order, the node itself excluded.
std::shared_ptr<MenuNode> menu_find(const MenuNode& root, std::string_view id);
// Levels of items below `node` (0 for one without items).
std::size_t menu_height(const MenuNode& node);

// "CmdOrCtrl+Shift+S" -> "<Control><Shift>s"; the error names what is wrong.
Result<std::string> accelerator_to_gtk(std::string_view accelerator);

}  // namespace vb::shell::plugins
