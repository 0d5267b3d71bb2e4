// The documents of a web view: deliveries reach only the document they were sent to, in order,
// as answers to its own wait; an ended document gets nothing more and releases what it owned.

#include "shell/document_table.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "shell/invocation.hpp"
#include "shell/page_channel.hpp"

namespace vb::shell {
namespace {

const std::string kTokenA(32, 'a');
const std::string kTokenB(32, 'b');

// Tasks run when the test says so, as the main loop would run them.
struct MainLoop {
  std::deque<std::function<void()>> tasks;
  TaskPoster poster() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void run() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

// A document's isolated world: one wait outstanding, each answer recorded.
struct Waiter {
  std::vector<std::string> answers;
  void wait_on(PageDocument& document) {
    document.wait([this](std::string batch) { answers.push_back(std::move(batch)); });
  }
};

class DocumentTableTest : public ::testing::Test {
 protected:
  DocumentTableTest()
      : table_(
            std::make_shared<ViewIdentity>(ViewIdentity{"main", "main", nullptr}), loop_.poster(),
            [this] {
              if (on_piece_id_) on_piece_id_();
              return "p" + std::to_string(++ids_);
            },
            64) {}
  MainLoop loop_;
  int ids_ = 0;
  std::function<void()> on_piece_id_;  // runs while a piece is being parked
  DocumentTable table_;
};

TEST_F(DocumentTableTest, DeliveriesGoOnlyToTheirDocumentInOrder) {
  auto a = table_.find_or_open(kTokenA);
  auto b = table_.find_or_open(kTokenB);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(table_.find_or_open(kTokenA), a) << "one document per token";
  Waiter wa, wb;
  wa.wait_on(*a);
  wb.wait_on(*b);
  {
    PageChannel channel(a, 7);
    channel.deliver("{\"n\":1}");
    channel.deliver_text("he said \"hi\"");
  }
  loop_.run();
  EXPECT_EQ(wa.answers,
            (std::vector<std::string>{R"([[7,0,0,{"n":1}],[7,1,1,"he said \"hi\""],[7,2,2]])"}))
      << "whole pieces, text pieces and the end marker, batched in order";
  EXPECT_TRUE(wb.answers.empty()) << "the other document gets nothing";
  EXPECT_EQ(a->label(), "main");
}

// What a document's page receives, batches and call answers, in the order they leave.
struct PageLog {
  std::vector<std::string> seen;
  void wait_on(PageDocument& document) {
    document.wait([this](std::string batch) { seen.push_back(std::move(batch)); });
  }
  std::function<void()> answer(std::string text) {
    return [this, text] { seen.push_back("answer " + text); };
  }
};

TEST_F(DocumentTableTest, DeliveriesWaitForTheNextWaitAndAnAnswerFollowsThem) {
  auto a = table_.find_or_open(kTokenA);
  PageLog page;
  EXPECT_FALSE(a->hold_answer(page.answer("1"))) << "nothing queued: the call answers directly";
  a->channel_send(3, 0, "1");
  loop_.run();
  EXPECT_TRUE(a->hold_answer(page.answer("4"))) << "the piece is not with the page yet";
  EXPECT_TRUE(page.seen.empty());
  page.wait_on(*a);
  loop_.run();
  EXPECT_EQ(page.seen, (std::vector<std::string>{"[[3,0,0,1]]", "answer 4"}));
  a->channel_send(3, 1, "2");
  page.wait_on(*a);
  EXPECT_FALSE(a->hold_answer(page.answer("5"))) << "an outstanding wait takes the piece first";
  EXPECT_EQ(page.seen.back(), "[[3,1,0,2]]");

  // A held answer of an ended document goes nowhere.
  a->channel_send(3, 2, "3");
  EXPECT_TRUE(a->hold_answer(page.answer("6")));
  table_.end(kTokenA);
  loop_.run();
  EXPECT_EQ(page.seen.size(), 3u);
}

TEST_F(DocumentTableTest, AFloodLeavesInBoundedBatchesInOrderWithTheAnswerLast) {
  // Entries up to 256 KiB travel inline here, so the byte bound cuts batches too.
  auto a = std::make_shared<PageDocument>(
      std::make_shared<ViewIdentity>(ViewIdentity{"main", "main", nullptr}), loop_.poster(),
      [] { return std::string("p"); }, std::size_t{1} << 18);
  constexpr int kPieces = 3 * static_cast<int>(kBacklogPieces) + 5;
  for (int i = 0; i < kPieces; ++i) a->channel_send_text(1, static_cast<std::uint64_t>(i), "t");
  const std::string wide(40000, 'w');
  for (int i = 0; i < 60; ++i) {
    a->channel_send_text(1, static_cast<std::uint64_t>(kPieces + i), wide);
  }
  PageLog page;
  EXPECT_TRUE(a->hold_answer(page.answer("last")));
  std::size_t entries = 0;
  for (int round = 0; round < 100 && (page.seen.empty() || page.seen.back() != "answer last");
       ++round) {
    page.wait_on(*a);
    loop_.run();
  }
  ASSERT_EQ(page.seen.back(), "answer last");
  std::uint64_t next = 0;
  for (std::size_t b = 0; b + 1 < page.seen.size(); ++b) {
    const std::string& batch = page.seen[b];
    EXPECT_LT(batch.size(), kBacklogBytes + 50000) << "batch " << b;
    const Json parsed = Json::parse(batch);
    EXPECT_LE(parsed.size(), kBacklogPieces);
    for (const Json& entry : parsed) {
      EXPECT_EQ(entry[1].get<std::uint64_t>(), next) << "in order, none lost";
      ++next;
    }
    entries += parsed.size();
  }
  EXPECT_EQ(entries, static_cast<std::size_t>(kPieces + 60));
  EXPECT_GE(page.seen.size(), 6u) << "three count cuts and some byte cuts";
}

TEST_F(DocumentTableTest, ASenderHoldsBackWhileTheBacklogIsFullAndIsWokenOnce) {
  auto a = table_.find_or_open(kTokenA);
  int woken = 0;
  int other = 0;
  const auto ready = [&] { ++woken; };
  EXPECT_FALSE(a->hold_back(&woken, ready)) << "room: nothing to wait for";
  for (std::size_t i = 0; i + 1 < kBacklogPieces; ++i) a->channel_send_text(1, i, "t");
  EXPECT_FALSE(a->hold_back(&woken, ready)) << "one piece under the bound";
  a->channel_send_text(1, kBacklogPieces, "t");
  EXPECT_TRUE(a->hold_back(&woken, ready)) << "the count bound";
  EXPECT_TRUE(a->hold_back(&woken, ready)) << "asked again: the same owner's ready replaced";
  EXPECT_TRUE(a->hold_back(&other, [&] { ++other; }));
  PageLog page;
  page.wait_on(*a);
  loop_.run();
  EXPECT_EQ(woken, 1) << "taken by the page: every sender woken, each once";
  EXPECT_EQ(other, 1);
  EXPECT_FALSE(a->hold_back(&woken, ready));

  // Parked pieces are undelivered too, until the page fetches them.
  const std::string big = "\"" + std::string(kBacklogBytes, 'x') + "\"";
  a->channel_send(2, 0, big);
  page.wait_on(*a);
  loop_.run();
  ASSERT_EQ(page.seen.back(), R"([[2,0,3,"p1"]])");
  EXPECT_TRUE(a->hold_back(&woken, ready)) << "the byte bound, by a parked piece";
  EXPECT_EQ(a->take_parked_piece("p1"), big);
  EXPECT_EQ(woken, 2);

  // An ending document wakes whoever still waits.
  a->channel_send(2, 1, big);
  EXPECT_TRUE(a->hold_back(&woken, ready));
  table_.end(kTokenA);
  EXPECT_EQ(woken, 3);
  EXPECT_FALSE(a->hold_back(&woken, ready)) << "an ended document holds nobody back";
}

TEST_F(DocumentTableTest, LargePiecesAreParkedForTheirOwnDocumentOnly) {
  auto a = table_.find_or_open(kTokenA);
  auto b = table_.find_or_open(kTokenB);
  const std::string big = "\"" + std::string(100, 'x') + "\"";
  a->channel_send(2, 0, big);
  a->channel_send_text(2, 1, std::string(100, 'y'));
  Waiter w;
  w.wait_on(*a);
  loop_.run();
  EXPECT_EQ(w.answers, (std::vector<std::string>{R"([[2,0,3,"p1"],[2,1,4,"p2"]])"}));
  EXPECT_FALSE(b->take_parked_piece("p1")) << "another document's fetch finds nothing";
  EXPECT_EQ(a->take_parked_piece("p1"), big) << "and leaves the piece for its owner";
  EXPECT_FALSE(a->take_parked_piece("p1")) << "taken once";
  EXPECT_EQ(a->take_parked_piece("p2"), "\"" + std::string(100, 'y') + "\"");
}

// An end that lands while a sender is parking (here from inside the parking, the one place a
// test can put it without threads) leaves no piece behind with the ended document.
TEST_F(DocumentTableTest, AnEndDuringParkingLeavesNoStrayPiece) {
  const std::string big = "\"" + std::string(100, 'x') + "\"";
  for (const bool text : {false, true}) {
    SCOPED_TRACE(text ? "text piece" : "piece");
    const std::string token(32, text ? 'c' : 'd');
    auto a = table_.find_or_open(token);
    ASSERT_TRUE(a);
    on_piece_id_ = [&] {
      on_piece_id_ = nullptr;
      table_.end(token);
    };
    if (text) {
      a->channel_send_text(1, 0, std::string(100, 'y'));
    } else {
      a->channel_send(1, 0, big);
    }
    EXPECT_TRUE(a->ended());
    EXPECT_EQ(a->parked_count(), 0u);
  }
}

TEST_F(DocumentTableTest, AnEndedDocumentGetsNothingAndReleasesWhatItOwned) {
  auto a = table_.find_or_open(kTokenA);
  Waiter w;
  w.wait_on(*a);
  int released = 0;
  a->on_document_end(&released, [&] { released += 1; });
  a->on_document_end(&released, [&] { released += 10; });  // the same owner replaces its release
  int forgotten = 0;
  a->on_document_end(&forgotten, [&] { ++forgotten; });
  a->on_document_end(&forgotten, nullptr);  // an owner done early takes its release back
  a->channel_send(1, 0, "\"" + std::string(100, 'x') + "\"");  // parked, batch not yet handed
  table_.end(kTokenA);
  EXPECT_EQ(released, 10);
  EXPECT_EQ(forgotten, 0);
  EXPECT_EQ(a->parked_count(), 0u) << "parked pieces go with the document";
  loop_.run();
  EXPECT_EQ(w.answers, (std::vector<std::string>{""})) << "the wait is told to stop, no pieces";
  a->channel_send(1, 1, "2");
  a->channel_end(1, 2);
  int late = 0;
  a->on_document_end(&late, [&] { ++late; });
  EXPECT_EQ(late, 1) << "a release after the end runs at once";
  EXPECT_EQ(table_.live_count(), 0u);

  // The same token again (a late message, a restored page): refused, never a stall.
  EXPECT_FALSE(table_.find_or_open(kTokenA));
  loop_.run();
  EXPECT_EQ(w.answers.size(), 1u);
  Waiter again;
  a->wait([&](std::string batch) { again.answers.push_back(std::move(batch)); });
  EXPECT_EQ(again.answers, (std::vector<std::string>{""})) << "a wait on an ended document ends";
}

TEST_F(DocumentTableTest, EndAllEndsEveryDocumentAndRefusesMalformedTokens) {
  auto a = table_.find_or_open(kTokenA);
  auto b = table_.find_or_open(kTokenB);
  table_.end_all();
  EXPECT_TRUE(a->ended() && b->ended());
  EXPECT_FALSE(table_.find_or_open(kTokenB));
  const std::string refused[] = {"",
                                 "abc",
                                 std::string(32, 'g'),
                                 std::string(32, 'A'),
                                 std::string(33, 'a'),
                                 std::string(31, 'a') + "\n"};
  for (const auto& token : refused) EXPECT_FALSE(table_.find_or_open(token)) << token;
  EXPECT_TRUE(table_.find_or_open(std::string(32, 'c')));
}

TEST(RandomPieceId, HexAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = random_piece_id();
    EXPECT_TRUE(valid_document_token(id)) << id;  // the same form: 32 lowercase hex digits
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace vb::shell
