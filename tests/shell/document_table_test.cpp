// The documents of a web view: deliveries reach only the document they were sent to, in order,
// as answers to its own wait; an ended document gets nothing more and releases what it owned.

#include "shell/document_table.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <set>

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
            [this] { return "p" + std::to_string(++ids_); }, 64) {}
  MainLoop loop_;
  int ids_ = 0;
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

TEST_F(DocumentTableTest, DeliveriesWaitForTheNextWaitAndAnAnswerQueuesBehindThem) {
  auto a = table_.find_or_open(kTokenA);
  EXPECT_FALSE(a->hold_answer("1", "1jnull")) << "nothing queued: the call answers directly";
  a->channel_send(3, 0, "1");
  loop_.run();
  EXPECT_TRUE(a->hold_answer("4", "1j\"done\"")) << "the piece is not with the page yet";
  Waiter w;
  w.wait_on(*a);
  loop_.run();
  EXPECT_EQ(w.answers, (std::vector<std::string>{R"([[3,0,0,1],["4",0,5,"1j\"done\""]])"}));
  a->channel_send(3, 1, "2");
  Waiter w2;
  w2.wait_on(*a);
  EXPECT_FALSE(a->hold_answer("5", "1jnull")) << "an outstanding wait takes the piece first";
  EXPECT_EQ(w2.answers, (std::vector<std::string>{"[[3,1,0,2]]"}));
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
