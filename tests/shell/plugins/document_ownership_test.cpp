// What a document made through the core plugins (resources, listeners) ends with it, and each
// document holds a bounded number of them.

#include <gtest/gtest.h>

#include "shell/page_document.hpp"
#include "shell/plugins/event_registry.hpp"
#include "shell/plugins/image_record.hpp"
#include "shell/plugins/resource_table.hpp"

namespace vb::shell::plugins {
namespace {

// Every document here shares one view made on first use. Its task runner runs each task at once on
// the caller's thread, so work queued by `end()` has finished by the next statement.
std::shared_ptr<PageDocument> make_document() {
  static const auto view = std::make_shared<ViewIdentity>(ViewIdentity{"main", "main", nullptr});
  return std::make_shared<PageDocument>(
      view, [](std::function<void()> task) { task(); }, random_piece_id, 1024);
}

TEST(DocumentOwnership, ResourcesEndWithTheirDocumentNotWithTheOthers) {
  ResourceTables tables;
  auto old_page = make_document();
  auto next_page = make_document();
  auto image = std::make_shared<ImageRecord>();
  std::weak_ptr<ImageRecord> watch = image;
  // The id comes from the old page's table. It is looked up again in the next page's table below,
  // which relies on the first add to each table yielding the same id.
  const ResourceId id = tables.of(old_page).add(std::move(image));
  tables.of(next_page).add(std::make_shared<ImageRecord>());
  EXPECT_EQ(tables.live_tables(), 2u);
  // `image` was moved into the table, so the table holds the only owner. Ending the document must
  // drop that owner for `watch` to expire, and must also drop the table itself, taking the live
  // count from 2 to 1.
  old_page->end();
  EXPECT_TRUE(watch.expired()) << "released when its document ends, though the target lives on";
  EXPECT_EQ(tables.live_tables(), 1u);
  // Closing the old page's entry must not touch the entry with the same id in the next page's
  // table.
  EXPECT_TRUE(tables.of(next_page).get_as<ImageRecord>(id, "an image"))
      << "the next page keeps its own image (ids are counted per document)";
}

TEST(DocumentOwnership, ListenersEndWithTheirDocumentAndNeverHearAgain) {
  EventRegistry events;
  auto old_page = make_document();
  auto next_page = make_document();
  ASSERT_TRUE(events.listen("ping", old_page, 1));
  ASSERT_TRUE(events.listen("ping", next_page, 2));
  old_page->end();
  // Only the next page's listener, with handler 2, is left to hear "ping". The registry's own size
  // shrinks with it, so the ended document leaves no stale entry.
  const auto heard = events.recipients("ping", std::nullopt);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].handler, 2u);
  EXPECT_EQ(events.size(), 1u);
}

TEST(DocumentOwnership, CountsPerDocumentAreBounded) {
  EventRegistry events;
  auto page = make_document();
  auto other = make_document();
  // Fills `page` exactly to its limit, with handlers 0 to kMaxListenersPerDocument - 1.
  for (std::size_t i = 0; i < kMaxListenersPerDocument; ++i) {
    ASSERT_TRUE(events.listen("e", page, static_cast<std::uint32_t>(i)));
  }
  auto refused = events.listen("e", page, 0);
  ASSERT_FALSE(refused);
  // The text pins the limit at 1000, so kMaxListenersPerDocument is expected to equal it.
  EXPECT_EQ(refused.error(), "too many listeners: a page may hold at most 1000 at once");
  EXPECT_TRUE(events.listen("e", other, 0)) << "another document has its own count";
  // Removal names the event, the handler and the document. Handler 1 exists from the loop, so the
  // removal succeeds and frees one slot.
  ASSERT_TRUE(events.unlisten("e", 1, *page));
  EXPECT_TRUE(events.listen("e", page, 0)) << "room again after one is removed";

  ResourceTable table;
  // Null entries still take a slot each, so the table reaches its limit without real resources.
  for (std::size_t i = 0; i < kMaxResourcesPerDocument; ++i) table.add(nullptr);
  auto full = table.has_room();
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(),
            "too many resources: a page may hold at most 10000 at once; close some with "
            "plugin:resources|close");
  // Id 5 is one of the ids the loop handed out. Closing it frees exactly one slot: `has_room()`
  // then passes, but `has_room(2)` asks for two and fails.
  ASSERT_TRUE(table.close(5));
  EXPECT_TRUE(table.has_room());
  EXPECT_FALSE(table.has_room(2));
}

}  // namespace
}  // namespace vb::shell::plugins
