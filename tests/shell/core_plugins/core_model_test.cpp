// Image validation, resource tables, event routing and the menu model.

#include <gtest/gtest.h>

#include "shell/core/event_registry.hpp"
#include "shell/core/image_record.hpp"
#include "shell/core/menu_model.hpp"
#include "shell/core/resource_table.hpp"

namespace vb::shell::core {
namespace {

// Supplies only labels. The channel methods do nothing and shell() is null, so these tests
// exercise label routing and lifetime only.
class FakeWebview : public WebviewTarget {
 public:
  FakeWebview(std::string label, std::string window) : label_(label), window_(window) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_; }
  void channel_send(std::uint32_t, std::uint64_t, std::string) override {}
  void channel_end(std::uint32_t, std::uint64_t) override {}
  std::shared_ptr<ShellServices> shell() const override { return nullptr; }

 private:
  std::string label_, window_;
};

// make_image needs exactly width * height * 4 bytes (RGBA). For 2x1 that is 8, so 7 and 9 are
// refused. A zero width or height is refused even with 0 bytes, and a 2^40 x 2^40 size is refused
// with 16 bytes.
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
  EXPECT_EQ(make_image(std::vector<std::uint8_t>(3), 1, 1).error(),
            "image of 1x1 needs 4 RGBA bytes, got 3");
}

// of() gives each web view its own table, so an id added for a is not found through b. get_as
// names the expected kind in its error; the first id is 1. close succeeds once. live_tables counts
// tables whose web view is still held, so it drops from 2 to 1 after a.reset().
TEST(ResourceTables, PerWebviewAndReleasedWithIt) {
  ResourceTables tables;
  auto a = std::make_shared<FakeWebview>("a", "main");
  auto b = std::make_shared<FakeWebview>("b", "main");
  const ResourceId id = tables.of(a).add(std::make_shared<ImageRecord>());
  EXPECT_TRUE(tables.of(a).get_as<ImageRecord>(id, "an image"));
  EXPECT_FALSE(tables.of(b).get(id)) << "another web view does not see it";
  EXPECT_EQ(tables.of(a).get_as<MenuNode>(id, "a menu").error(), "resource id 1 is not a menu");
  EXPECT_TRUE(tables.of(a).close(id));
  EXPECT_FALSE(tables.of(a).close(id));
  tables.of(a).add(std::make_shared<ImageRecord>());
  EXPECT_EQ(tables.live_tables(), 2u);
  a.reset();
  EXPECT_EQ(tables.live_tables(), 1u);
}

// recipients with no target returns every listener of the event. A window target matches
// window_label, webview matches label, and any_label matches either, as "panel" reaches side.
// unlisten succeeds only with the web view that listened. Once side is dropped its listener no
// longer appears.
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
  EXPECT_FALSE(events.unlisten("ping", l1, *side)) << "only its own web view removes it";
  EXPECT_TRUE(events.unlisten("ping", l1, *main));
  EXPECT_EQ(handlers(std::nullopt), (V{22}));
  side.reset();
  EXPECT_EQ(handlers(std::nullopt), V{});

  // A target needs both kind and label, and "Tray" is not a kind. Event names must be non-empty
  // and without spaces.
  EXPECT_TRUE(parse_event_target(Json{{"kind", "Window"}, {"label", "main"}}));
  EXPECT_FALSE(parse_event_target(Json{{"kind", "Window"}}));
  EXPECT_FALSE(parse_event_target(Json{{"kind", "Tray"}, {"label", "x"}}));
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

// Insert at 0 prepends, giving [wrap, open]. Index 5 past two children is refused, while index 2
// after that appends inner, leaving three children. menu_find searches below the root only. A
// cycle through inner is refused. menu_remove_at(3) is out of range, index 0 returns the removed
// wrap, and menu_remove succeeds once.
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
  EXPECT_FALSE(menu_find(*menu, "m")) << "the root is not its own item";

  EXPECT_FALSE(menu_insert(*file, file, 0)) << "a submenu inside itself";
  EXPECT_FALSE(menu_insert(*file, menu, 0)) << "a menu inside a submenu";
  EXPECT_FALSE(menu_insert(*open, wrap, 0)) << "a plain item holds nothing";
  EXPECT_FALSE(menu_insert(*file, wrap, 5));
  auto inner = node(MenuKind::submenu, "inner");
  ASSERT_TRUE(menu_insert(*file, inner, 2));
  EXPECT_FALSE(menu_insert(*inner, file, 0)) << "a cycle through a child";

  EXPECT_FALSE(menu_remove_at(*file, 3));
  EXPECT_EQ(*menu_remove_at(*file, 0), wrap);
  EXPECT_TRUE(menu_remove(*file, *open));
  EXPECT_FALSE(menu_remove(*file, *open));
}

// CmdOrCtrl maps to <Control>, letters are lowercased, "+" as a key becomes plus and Enter becomes
// Return. F25, a trailing "+", empty text, Hyper and unknown key names are refused.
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
}  // namespace vb::shell::core
