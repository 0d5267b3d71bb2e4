/*
 * Provides the menu tree operations: name tables for menu kinds and predefined items, inserting
 * and removing nodes while the tree's rules hold, search by id, and conversion of accelerator
 * strings to GTK's form. Nodes are shared pointers in their parent's children list, each with a
 * raw parent pointer back up. Insertion sets that pointer; removal and the parent's destructor
 * clear it. A non-null parent marks a node as already placed. menu_insert checks every item before
 * changing anything, so a refused batch leaves the menu unchanged.
 */
#include "shell/plugins/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>
#include <utility>

#include "text/ascii_case.hpp"

namespace vb::shell::plugins {
namespace {

// Maps each kind to the name pages use; lookups go both ways by scanning the table.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKinds{{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::plain, "MenuItem"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
    {MenuKind::predefined, "Predefined"},
}};

struct Predefined {
  PredefinedItem item;
  std::string_view name;
  std::string_view text;
};
// Each predefined item has a page-facing name and a default label; the separator's label is empty.
constexpr std::array<Predefined, 13> kPredefined{{
    {PredefinedItem::separator, "Separator", ""},
    {PredefinedItem::copy, "Copy", "Copy"},
    {PredefinedItem::cut, "Cut", "Cut"},
    {PredefinedItem::paste, "Paste", "Paste"},
    {PredefinedItem::select_all, "SelectAll", "Select All"},
    {PredefinedItem::undo, "Undo", "Undo"},
    {PredefinedItem::redo, "Redo", "Redo"},
    {PredefinedItem::minimize, "Minimize", "Minimize"},
    {PredefinedItem::maximize, "Maximize", "Maximize"},
    {PredefinedItem::fullscreen, "Fullscreen", "Toggle Full Screen"},
    {PredefinedItem::close_window, "CloseWindow", "Close Window"},
    {PredefinedItem::quit, "Quit", "Quit"},
    {PredefinedItem::about, "About", "About"},
}};

// Counts ancestors: a top-level menu is 0, and an item directly in it is 1.
std::size_t depth_of(const MenuNode& node) {
  std::size_t depth = 0;
  for (const MenuNode* up = node.parent; up; up = up->parent) ++depth;
  return depth;
}

// Walks up from node, so true when candidate is node itself or one of its ancestors; inserting
// such a candidate would close a cycle.
bool is_self_or_above(const MenuNode& candidate, const MenuNode& node) {
  for (const MenuNode* up = &node; up; up = up->parent) {
    if (up == &candidate) return true;
  }
  return false;
}

std::string rid_text(const MenuNode& node) {
  return "resource id " + std::to_string(node.rid);
}

// Only ASCII letters change case; other bytes are copied as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = text::ascii_lower(c);
  return out;
}

}  // namespace

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const auto& [kind, text] : kKinds) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [k, text] : kKinds) {
    if (k == kind) return text;
  }
  return "?";
}

std::optional<PredefinedItem> predefined_from_name(std::string_view name) {
  for (const auto& p : kPredefined) {
    if (p.name == name) return p.item;
  }
  return std::nullopt;
}

std::string_view predefined_default_text(PredefinedItem item) {
  for (const auto& p : kPredefined) {
    if (p.item == item) return p.text;
  }
  return "";
}

MenuNode::~MenuNode() {
  for (const auto& child : children) {
    // A child may outlive this node through another shared pointer; clearing its parent keeps it
    // from pointing at freed memory. The check leaves alone a child that has since been placed
    // elsewhere.
    if (child->parent == this) child->parent = nullptr;
  }
}

// Levels below node, walked with an explicit stack: a leaf is 0, and a submenu holding a submenu
// holding an item is 2.
std::size_t menu_height(const MenuNode& node) {
  if (node.children.empty()) return 0;
  std::size_t height = 0;
  std::vector<std::pair<const MenuNode*, std::size_t>> pending;
  pending.reserve(kMenuDepthLimit * 2);
  pending.emplace_back(&node, 0);
  while (!pending.empty()) {
    const auto [current, level] = pending.back();
    pending.pop_back();
    height = std::max(height, level);
    for (const auto& child : current->children) pending.emplace_back(child.get(), level + 1);
  }
  return height;
}

Status<> menu_insert(MenuNode& parent, const std::vector<std::shared_ptr<MenuNode>>& items,
                     std::size_t position) {
  if (!parent.is_container()) return fail(std::string("only a menu or a submenu holds items"));
  // Written as a subtraction so a menu already at or over kMenuItemLimit leaves no room without
  // unsigned wrap-around.
  if (items.size() > kMenuItemLimit - std::min(parent.children.size(), kMenuItemLimit)) {
    return fail("a menu holds at most " + std::to_string(kMenuItemLimit) + " items");
  }
  const std::size_t parent_depth = depth_of(parent);
  // Catches the same node listed twice in one call, which the parent check cannot see because
  // parents are set only after all checks pass.
  std::unordered_set<const MenuNode*> seen;
  for (const auto& item : items) {
    if (!item) return fail(std::string("no item to add"));
    if (item->kind == MenuKind::menu)
      return fail(std::string("a menu cannot be an item of another menu"));
    if (is_self_or_above(*item, parent)) return fail(std::string("a submenu cannot hold itself"));
    if (item->parent) {
      return fail(rid_text(*item) + " is already an item of a menu; remove it from there first");
    }
    if (!seen.insert(item.get()).second) return fail(rid_text(*item) + " is listed twice");
    // An item brings its own subtree: put into a menu at depth 2, an item of height 1 reaches
    // depth 4.
    if (parent_depth + 1 + menu_height(*item) > kMenuDepthLimit) {
      return fail("submenus nest at most " + std::to_string(kMenuDepthLimit) + " levels deep");
    }
  }
  // Checked after the items, so a bad item is reported ahead of a bad position.
  if (position > parent.children.size()) {
    return fail("position " + std::to_string(position) + " is past the end of the menu (" +
                std::to_string(parent.children.size()) + " items)");
  }
  // Parents are set only now, so no check above ever sees a half-inserted batch.
  for (const auto& item : items) item->parent = &parent;
  parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(position),
                         items.begin(), items.end());
  return ok();
}

Status<> menu_insert(MenuNode& parent, std::shared_ptr<MenuNode> item, std::size_t position) {
  return menu_insert(parent, std::vector<std::shared_ptr<MenuNode>>{std::move(item)}, position);
}

Status<> menu_remove(MenuNode& parent, const MenuNode& item) {
  auto it = std::find_if(parent.children.begin(), parent.children.end(),
                         [&](const auto& child) { return child.get() == &item; });
  // The item is matched by address, not by id.
  if (it == parent.children.end()) return fail(std::string("the item is not in this menu"));
  (*it)->parent = nullptr;
  parent.children.erase(it);
  return ok();
}

// The removed item is returned detached, so it can be inserted elsewhere.
Result<std::shared_ptr<MenuNode>> menu_remove_at(MenuNode& parent, std::size_t position) {
  if (position >= parent.children.size()) {
    return fail("no item at position " + std::to_string(position));
  }
  auto item = parent.children[position];
  item->parent = nullptr;
  parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(position));
  return item;
}

std::shared_ptr<MenuNode> menu_find(const MenuNode& root, std::string_view id) {
  std::vector<const std::shared_ptr<MenuNode>*> pending;
  // Children are pushed in reverse, so the first child is popped first and the search runs
  // depth-first in menu order; the root's own id is never compared.
  for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const std::shared_ptr<MenuNode>& node = *pending.back();
    pending.pop_back();
    // The first match in that order wins when ids repeat.
    if (node->id == id) return node;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      pending.push_back(&*it);
    }
  }
  return nullptr;
}

// Splits on "+", takes every part but the last as a modifier and the last as the key. For example,
// "CmdOrCtrl+Shift+S" gives "<Control><Shift>s" and "Ctrl++" gives "<Control>plus".
Result<std::string> accelerator_to_gtk(std::string_view accelerator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto plus = accelerator.find('+', start);
    // A trailing "+" is the plus key itself ("Ctrl++").
    if (plus == accelerator.size() - 1 && plus == start) {
      parts.emplace_back("+");
      break;
    }
    parts.emplace_back(
        accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.empty() || parts.back().empty()) {
    return fail("accelerator `" + std::string(accelerator) + "` has no key");
  }
  std::string modifiers;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    // Cmd and Command map to Control, as CmdOrCtrl does; the comparison ignores case.
    if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol" ||
        m == "cmd" || m == "command") {
      modifiers += "<Control>";
    } else if (m == "shift") {
      modifiers += "<Shift>";
    } else if (m == "alt" || m == "option") {
      modifiers += "<Alt>";
    } else if (m == "super" || m == "meta") {
      modifiers += "<Super>";
    } else {
      return fail("accelerator `" + std::string(accelerator) + "` has an unknown modifier `" +
                  parts[i] + "`");
    }
  }
  const std::string& key = parts.back();
  std::string gtk_key;
  // A single letter or digit is lowercased: "S" becomes "s".
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    gtk_key = lower(key);
  } else {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kKeys{{
        {"enter", "Return"},
        {"return", "Return"},
        {"tab", "Tab"},
        {"space", "space"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"},
        {"insert", "Insert"},
        {"+", "plus"},
        {"-", "minus"},
        {"=", "equal"},
    }};
    const std::string k = lower(key);
    for (const auto& [name, gtk] : kKeys) {
      if (k == name) gtk_key = gtk;
    }
    // Only "f" followed by one or two digits is tried, which keeps stoi's input small; "F13" gives
    // "F13", while "F0" and "F25" are refused.
    if (gtk_key.empty() && k.size() >= 2 && k.size() <= 3 && k[0] == 'f' &&
        std::all_of(k.begin() + 1, k.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int number = std::stoi(k.substr(1));
      if (number >= 1 && number <= 24) gtk_key = "F" + std::to_string(number);
    }
  }
  if (gtk_key.empty()) {
    return fail("accelerator `" + std::string(accelerator) + "` has an unknown key `" + key + "`");
  }
  // Modifiers keep the order they were written in.
  return modifiers + gtk_key;
}

}  // namespace vb::shell::plugins
