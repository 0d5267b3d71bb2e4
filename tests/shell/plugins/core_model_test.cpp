// Image validation, resource tables, event routing and the menu model.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "shell/plugins/event_registry.hpp"
#include "shell/plugins/image_record.hpp"
#include "shell/plugins/menu_model.hpp"
#include "shell/plugins/resource_table.hpp"
#include "support/quiet_webview.hpp"
#include "support/work_time.hpp"

namespace vb::shell::plugins {
namespace {

using FakeWebview = test::QuietWebview;

// make_image accepts a nonzero size only when the byte count is exactly width*height*4. For
// example, 2x1 needs 8 bytes, so 7 or 9 are refused. The last case asks for 2^40 by 2^40 pixels,
// whose byte count is far beyond 64 bits, and must be refused with 16 bytes.
TEST(ImageRecord, BytesMustMatchTheSize) {
  struct Case {
    std::size_t bytes;
    std::uint64_t width, height;
    bool ok;
  };
  const Case cases[] = {
      {8, 2, 1, true},  {7, 2, 1, false},
      {9, 2, 1, false}, {0, 0, 0, false},
      {0, 0, 5, false}, {16, std::uint64_t{1} << 40, std::uint64_t{1} << 40, false}};
  for (const auto& c : cases) {
    auto image = make_image(std::vector<std::uint8_t>(c.bytes), c.width, c.height);
    EXPECT_EQ(image.has_value(), c.ok) << c.bytes << " bytes for " << c.width << "x" << c.height;
  }
  // The error names the size, the required count and the count given.
  EXPECT_EQ(make_image(std::vector<std::uint8_t>(3), 1, 1).error(),
            "image of 1x1 needs 4 RGBA bytes, got 3");
}

// Each web view gets its own table through tables.of. Calling of(b) also creates b's table, so two
// tables are live. Resetting a releases its table, which drops the count to 1; the tables
// therefore do not keep a web view alive.
TEST(ResourceTables, PerWebviewAndReleasedWithIt) {
  ResourceTables tables;
  auto a = std::make_shared<FakeWebview>("a", "main");
  auto b = std::make_shared<FakeWebview>("b", "main");
  const ResourceId id = tables.of(a).add(std::make_shared<ImageRecord>());
  EXPECT_TRUE(tables.of(a).get_as<ImageRecord>(id, "an image"));
  EXPECT_FALSE(tables.of(b).get(id)) << "another web view does not see it";
  // get_as checks the stored type and reports the id with the description passed in.
  EXPECT_EQ(tables.of(a).get_as<MenuNode>(id, "a menu").error(), "resource id 1 is not a menu");
  EXPECT_TRUE(tables.of(a).close(id));
  // Closing is not idempotent: a second close of the same id reports false.
  EXPECT_FALSE(tables.of(a).close(id));
  tables.of(a).add(std::make_shared<ImageRecord>());
  EXPECT_EQ(tables.live_tables(), 2u);
  a.reset();
  EXPECT_EQ(tables.live_tables(), 1u);
}

// recipients lists the handlers of an event in listen order, filtered by target. With no target,
// every listener is included. A window target matches window_label and a webview target matches
// label. any_label matches either, which is why "panel" finds handler 22.
TEST(EventRegistry, TargetsAndUnlisten) {
  EventRegistry events;
  auto main = std::make_shared<FakeWebview>("main", "main");
  auto side = std::make_shared<FakeWebview>("panel", "side");
  const auto l1 = *events.listen("ping", main, 11);
  ASSERT_TRUE(events.listen("ping", side, 22));
  ASSERT_TRUE(events.listen("other", main, 33));
  auto handlers = [&](const std::optional<EventTarget>& target) {
    std::vector<std::uint32_t> out;
    for (const auto& d : events.recipients("ping", target)) out.push_back(d.handler);
    return out;
  };
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(handlers(std::nullopt), (V{11, 22}));
  EXPECT_EQ(handlers(EventTarget{TargetKind::window, "side"}), (V{22}));
  EXPECT_EQ(handlers(EventTarget{TargetKind::webview, "main"}), (V{11}));
  EXPECT_EQ(handlers(EventTarget{TargetKind::any_label, "panel"}), (V{22}));
  EXPECT_EQ(handlers(EventTarget{TargetKind::webview, "side"}), V{})
      << "a window label is not a web view's";
  // Only the web view that listened may remove the listener; a wrong web view leaves it in place.
  EXPECT_FALSE(events.unlisten("ping", l1, *side)) << "only its own web view removes it";
  EXPECT_TRUE(events.unlisten("ping", l1, *main));
  EXPECT_EQ(handlers(std::nullopt), (V{22}));
  // Once the side web view is gone its listener is no longer listed, so the registry does not keep
  // web views alive.
  side.reset();
  EXPECT_EQ(handlers(std::nullopt), V{});

  // A target needs both kind and label; an unknown kind such as "Tray" is refused.
  EXPECT_TRUE(parse_event_target(Json{{"kind", "Window"}, {"label", "main"}}));
  EXPECT_FALSE(parse_event_target(Json{{"kind", "Window"}}));
  EXPECT_FALSE(parse_event_target(Json{{"kind", "Tray"}, {"label", "x"}}));
  // Letters, digits, "-", "_", ":" and "/" as in this name are accepted; an empty name or a space
  // is refused.
  EXPECT_TRUE(valid_event_name("trama://menu-event_1"));
  EXPECT_FALSE(valid_event_name(""));
  EXPECT_FALSE(valid_event_name("a b"));
}

std::shared_ptr<MenuNode> node(MenuKind kind, std::string id) {
  auto n = std::make_shared<MenuNode>();
  n->kind = kind;
  n->id = std::move(id);
  return n;
}

// Index 0 inserts before existing children, so "wrap" ends up ahead of "open".
TEST(MenuModel, InsertRemoveFind) {
  auto menu = node(MenuKind::menu, "m");
  auto file = node(MenuKind::submenu, "file");
  auto open = node(MenuKind::plain, "open");
  auto wrap = node(MenuKind::check, "wrap");
  ASSERT_TRUE(menu_insert(*menu, file, 0));
  ASSERT_TRUE(menu_insert(*file, open, 0));
  ASSERT_TRUE(menu_insert(*file, wrap, 0));
  EXPECT_EQ(file->children[0]->id, "wrap");
  EXPECT_EQ(menu_find(*menu, "open"), open);
  // menu_find searches only descendants, never the node it starts from.
  EXPECT_FALSE(menu_find(*menu, "m")) << "the root is not its own item";

  EXPECT_FALSE(menu_insert(*file, file, 0)) << "a submenu inside itself";
  EXPECT_FALSE(menu_insert(*file, menu, 0)) << "a menu inside a submenu";
  EXPECT_FALSE(menu_insert(*open, wrap, 0)) << "a plain item holds nothing";
  // file holds 2 children, so index 5 is out of range; index 2, equal to the size, appends, as
  // "inner" does next.
  EXPECT_FALSE(menu_insert(*file, wrap, 5));
  auto inner = node(MenuKind::submenu, "inner");
  ASSERT_TRUE(menu_insert(*file, inner, 2));
  // file already holds inner, so putting file inside inner would close a cycle.
  EXPECT_FALSE(menu_insert(*inner, file, 0)) << "a cycle through a child";

  // file holds wrap, open and inner, so index 3 is past the end; index 0 returns the removed node.
  EXPECT_FALSE(menu_remove_at(*file, 3));
  EXPECT_EQ(*menu_remove_at(*file, 0), wrap);
  EXPECT_TRUE(menu_remove(*file, *open));
  EXPECT_FALSE(menu_remove(*file, *open));
}

// The resource id is set so refusal messages can name it.
std::shared_ptr<MenuNode> numbered(MenuKind kind, ResourceId rid) {
  auto n = node(kind, "n" + std::to_string(rid));
  n->rid = rid;
  return n;
}

// A free chain of `levels` submenus, each holding the next; the top one is returned.
std::shared_ptr<MenuNode> chain(std::size_t levels) {
  auto top = node(MenuKind::submenu, "top");
  auto bottom = top;
  // levels-1 insertions give a chain of `levels` submenus whose height is levels-1.
  for (std::size_t i = 1; i < levels; ++i) {
    auto next = node(MenuKind::submenu, "s");
    EXPECT_TRUE(menu_insert(*bottom, next, 0));
    bottom = next;
  }
  return top;
}

// An item with a parent cannot go anywhere else until removed. A batch is validated as a whole
// before anything changes: if a duplicate or an already held item appears anywhere in it, no item
// is inserted.
TEST(MenuModel, AnItemHasOnePlaceAtMost) {
  struct Case {
    const char* name;
    // Inserts into `menu` (already holding `held` in `holder`); the error expected, or "" for none.
    std::function<Status<>(MenuNode& menu, MenuNode& holder, const std::shared_ptr<MenuNode>& held,
                           const std::shared_ptr<MenuNode>& free_item)>
        insert;
    const char* error;
  };
  const Case cases[] = {
      {"into another menu",
       [](MenuNode& menu, MenuNode&, const auto& held, const auto&) {
         return menu_insert(menu, held, 0);
       },
       "resource id 7 is already an item of a menu; remove it from there first"},
      {"again into its own menu",
       [](MenuNode&, MenuNode& holder, const auto& held, const auto&) {
         return menu_insert(holder, held, 0);
       },
       "resource id 7 is already an item of a menu; remove it from there first"},
      {"twice in one call",
       [](MenuNode& menu, MenuNode&, const auto&, const auto& free_item) {
         return menu_insert(menu, {free_item, free_item}, 0);
       },
       "resource id 8 is listed twice"},
      {"a free item after a held one: nothing goes in",
       [](MenuNode& menu, MenuNode&, const auto& held, const auto& free_item) {
         return menu_insert(menu, {free_item, held}, 0);
       },
       "resource id 7 is already an item of a menu; remove it from there first"},
      {"a free item",
       [](MenuNode& menu, MenuNode&, const auto&, const auto& free_item) {
         return menu_insert(menu, free_item, 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nodes are rebuilt per case, because an accepted insert would leave free_item held for the
    // next case.
    auto menu = numbered(MenuKind::menu, 1);
    auto holder = numbered(MenuKind::submenu, 2);
    auto held = numbered(MenuKind::plain, 7);
    auto free_item = numbered(MenuKind::check, 8);
    ASSERT_TRUE(menu_insert(*holder, held, 0));
    const auto inserted = c.insert(*menu, *holder, held, free_item);
    if (*c.error) {
      ASSERT_FALSE(inserted);
      EXPECT_EQ(inserted.error(), c.error);
      EXPECT_TRUE(menu->children.empty()) << "a refused call changes nothing";
    } else {
      ASSERT_TRUE(inserted) << inserted.error();
      EXPECT_EQ(free_item->parent, menu.get());
    }
    // Whatever happened, holder still owns held and nothing else.
    EXPECT_EQ(holder->children.size(), 1u);
    EXPECT_EQ(held->parent, holder.get());
  }
}

// Removing by node or by index clears parent, so the item may be inserted again.
TEST(MenuModel, RemovedOrOrphanedItemsAreFreeAgain) {
  auto menu = node(MenuKind::menu, "m");
  auto item = node(MenuKind::plain, "i");
  auto other = node(MenuKind::plain, "o");
  ASSERT_TRUE(menu_insert(*menu, {item, other}, 0));
  ASSERT_TRUE(menu_remove(*menu, *item));
  EXPECT_EQ(item->parent, nullptr);
  ASSERT_TRUE(menu_remove_at(*menu, 0));
  EXPECT_EQ(other->parent, nullptr);
  {
    auto gone = node(MenuKind::submenu, "gone");
    ASSERT_TRUE(menu_insert(*gone, item, 0));
  }
  // parent is cleared when the holder is destroyed, so the orphan is free without an explicit
  // remove.
  EXPECT_EQ(item->parent, nullptr) << "the holder went";
  EXPECT_TRUE(menu_insert(*menu, item, 0));
}

// A chain of kMenuDepthLimit submenus has height kMenuDepthLimit-1, so under the menu the total
// height reaches the limit exactly. One more level anywhere below the bottom is refused. The leaf
// refused under bottom stays free and fits beside it. When the cycle and depth rules both apply,
// the cycle refusal is the one reported.
TEST(MenuModel, SubmenusNestUpToTheLimit) {
  auto menu = node(MenuKind::menu, "m");
  // A chain of kMenuDepthLimit submenus under a menu puts its last level at the limit.
  auto full = chain(kMenuDepthLimit);
  EXPECT_EQ(menu_height(*full), kMenuDepthLimit - 1);
  ASSERT_TRUE(menu_insert(*menu, full, 0));
  EXPECT_EQ(menu_height(*menu), kMenuDepthLimit);
  auto bottom = full;
  while (!bottom->children.empty()) bottom = bottom->children.front();
  const std::string error =
      "submenus nest at most " + std::to_string(kMenuDepthLimit) + " levels deep";
  auto leaf = node(MenuKind::plain, "leaf");
  EXPECT_EQ(menu_insert(*bottom, leaf, 0).error(), error) << "one level below the limit";
  EXPECT_EQ(menu_insert(*menu, chain(kMenuDepthLimit + 1), 0).error(), error);
  EXPECT_TRUE(menu_insert(*bottom->parent, leaf, 0)) << "beside the last level";
  EXPECT_EQ(menu_insert(*bottom, menu, 0).error(), "a menu cannot be an item of another menu");
  EXPECT_EQ(menu_insert(*bottom, full, 0).error(), "a submenu cannot hold itself");
}

#if defined(__SANITIZE_ADDRESS__)
// Set when building with AddressSanitizer, detected by GCC's macro or Clang's __has_feature.
#define VB_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VB_UNDER_ASAN 1
#endif
#endif

// The sanitizer's allocator is many times slower and keeps freed memory aside for a while. The
// bound tells a bounded refusal from work that grows with the chain (minutes and more), with room
// for a busy machine.
#ifdef VB_UNDER_ASAN
constexpr auto kShortTime = std::chrono::seconds(120);
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr auto kShortTime = std::chrono::seconds(10);
constexpr bool kMemoryIsMeasurable = true;
#endif

// Resident memory of this process in KiB, where the system tells it.
std::optional<long> resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line looks like "VmRSS:  <number> kB"; stol skips the leading spaces and stops before "
    // kB". Where /proc is missing, no line matches and nothing is returned.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

TEST(MenuModel, HostileChainsAreRefusedQuickly) {
  const auto rss_before = resident_kib();
  const auto started = test::work_time();
  // Top-down: each new submenu goes into the last one; the chain stops at the limit.
  auto menu = node(MenuKind::menu, "m");
  auto bottom = menu;
  std::size_t accepted = 0;
  // After kMenuDepthLimit acceptances, every further insert is refused. The time and memory bounds
  // then show that each refusal costs little, rather than walking a growing chain.
  for (int i = 0; i < 100'000; ++i) {
    auto next = node(MenuKind::submenu, "s");
    if (menu_insert(*bottom, next, 0)) {
      bottom = next;
      ++accepted;
    }
  }
  EXPECT_EQ(accepted, kMenuDepthLimit);
  EXPECT_FALSE(menu_find(*menu, "nowhere"));
  // Bottom-up: each new submenu takes the chain so far; it stops at the limit too.
  auto top = node(MenuKind::submenu, "t");
  accepted = 0;
  // Each acceptance raises the free chain's height by one. It stops at kMenuDepthLimit, the height
  // a menu may reach, so putting it under a menu would be one level too deep.
  for (int i = 0; i < 300'000; ++i) {
    auto above = node(MenuKind::submenu, "t");
    if (menu_insert(*above, top, 0)) {
      top = above;
      ++accepted;
    }
  }
  EXPECT_EQ(accepted, kMenuDepthLimit) << "a free chain may be as deep as a menu";
  EXPECT_FALSE(menu_insert(*menu, top, 0)) << "but not go under one";
  // One parent each: a submenu cannot be listed twice to make a tree of paths.
  auto twice = node(MenuKind::submenu, "d");
  // Listing one submenu twice is refused, so no subtree can be shared and multiply the number of
  // paths.
  EXPECT_FALSE(menu_insert(*node(MenuKind::submenu, "x"), {twice, twice}, 0));
  EXPECT_LT(test::work_time() - started, kShortTime);
  if (rss_before && kMemoryIsMeasurable) {
    // The bound is 64 MiB of growth, expressed in KiB.
    EXPECT_LT(*resident_kib() - *rss_before, 64 * 1024) << "KiB more resident";
  }
}

// A batch that would exceed kMenuItemLimit is refused whole. Once the menu is full, a single
// insert is refused too, until a removal frees a slot.
TEST(MenuModel, AMenuHoldsUpToTheItemLimit) {
  auto menu = node(MenuKind::menu, "m");
  std::vector<std::shared_ptr<MenuNode>> items;
  for (std::size_t i = 0; i < kMenuItemLimit; ++i) items.push_back(node(MenuKind::plain, "i"));
  const std::string error = "a menu holds at most " + std::to_string(kMenuItemLimit) + " items";
  auto one_more = items;
  one_more.push_back(node(MenuKind::plain, "x"));
  EXPECT_EQ(menu_insert(*menu, one_more, 0).error(), error);
  ASSERT_TRUE(menu_insert(*menu, items, 0));
  EXPECT_EQ(menu_insert(*menu, node(MenuKind::plain, "x"), 0).error(), error);
  ASSERT_TRUE(menu_remove_at(*menu, 0));
  EXPECT_TRUE(menu_insert(*menu, node(MenuKind::plain, "x"), 0));
}

TEST(MenuModel, FindGoesInItemOrderThroughSubmenus) {
  auto menu = node(MenuKind::menu, "m");
  auto file = node(MenuKind::submenu, "file");
  auto first = node(MenuKind::plain, "same");
  auto second = node(MenuKind::plain, "same");
  auto after = node(MenuKind::plain, "after");
  ASSERT_TRUE(menu_insert(*file, first, 0));
  ASSERT_TRUE(menu_insert(*menu, {file, second, after}, 0));
  // The search is depth-first in item order, so the "same" inside file is found before its later
  // sibling.
  EXPECT_EQ(menu_find(*menu, "same"), first) << "depth first, in item order";
  EXPECT_EQ(menu_find(*menu, "after"), after);
  // Searching from file sees only file's own subtree.
  EXPECT_EQ(menu_find(*file, "after"), nullptr);
}

// CmdOrCtrl and Ctrl become <Control>, and a letter key is lowercased. "+" as the key becomes
// "plus" and Enter becomes Return. Refused are a missing key, an unknown modifier or key, and F25.
TEST(MenuModel, Accelerators) {
  struct Case {
    const char* in;
    const char* gtk;  // nullptr: refused
  };
  const Case cases[] = {
      {"CmdOrCtrl+O", "<Control>o"},
      {"Ctrl+Shift+S", "<Control><Shift>s"},
      {"Alt+F4", "<Alt>F4"},
      {"Ctrl++", "<Control>plus"},
      {"Super+Enter", "<Super>Return"},
      {"F25", nullptr},
      {"Ctrl+", nullptr},
      {"", nullptr},
      {"Hyper+A", nullptr},
      {"Ctrl+Nope", nullptr},
  };
  for (const auto& c : cases) {
    auto gtk = accelerator_to_gtk(c.in);
    ASSERT_EQ(gtk.has_value(), c.gtk != nullptr) << c.in;
    if (c.gtk) {
      EXPECT_EQ(*gtk, c.gtk) << c.in;
    }
  }
}

}  // namespace
}  // namespace vb::shell::plugins
