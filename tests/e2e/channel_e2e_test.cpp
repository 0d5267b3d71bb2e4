// Page channels under load: a streamed chat answer from a fake model server reaches the page in
// order, each piece once, with the end marker last, both on the wire (10,000 small pieces) and
// through the page API's Channel when the answer or each new text grows past what travels inline.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

struct StreamCase {
  std::string label;
  int pieces;
  int token_size;   // each piece's "full" grows by this much
  std::string via;  // "raw" page callback or the API's "channel"
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.label;
}

const StreamCase kStreamCases[] = {
    {"TenThousandSmallPieces", 10000, 1, "raw"},
    // The text so far passes 256 KiB; only the new text travels, so nothing is parked.
    {"AnswerLargerThanInline", 300, 1024, "channel"},
    // Each new text is over 256 KiB: parked, fetched on the side, and `full` rebuilt in order.
    {"TokensLargerThanInline", 6, 300 * 1024, "channel"},
    {"TokensLargerThanInlineRaw", 6, 300 * 1024, "raw"},
};

std::string answer_line(const StreamCase& c, int i) {
  std::string token(static_cast<std::size_t>(c.token_size), static_cast<char>('a' + i % 26));
  Json line = {{"model", "test-model"},
               {"message", {{"role", "assistant"}, {"content", token}}},
               {"done", i == c.pieces - 1}};
  return line.dump() + "\n";
}

class E2eChannel : public ::testing::TestWithParam<StreamCase> {};

TEST_P(E2eChannel, PiecesArriveInOrderWithTheEndMarkerLast) {
  const StreamCase& c = GetParam();
  Session session;
  auto requests = std::make_shared<std::atomic<int>>(0);
  session.routes().Post(
      "/api/chat", [c, requests](const httplib::Request&, httplib::Response& res) {
        ++*requests;
        auto next = std::make_shared<int>(0);
        // Some lines per write, so the answer really arrives in parts.
        res.set_chunked_content_provider("application/x-ndjson",
                                         [c, next](std::size_t, httplib::DataSink& sink) {
                                           std::string batch;
                                           for (int n = 0; n < 250 && *next < c.pieces; ++n)
                                             batch += answer_line(c, (*next)++);
                                           if (!batch.empty())
                                             sink.write(batch.data(), batch.size());
                                           if (*next == c.pieces) sink.done();
                                           return true;
                                         });
      });
  ASSERT_TRUE(
      session.open(page_url("channel.html?via=" + c.via + "&size=" + std::to_string(c.token_size))))
      << session.diagnostics();
  auto report = session.wait_report("channel", 100s);
  ASSERT_TRUE(report) << session.diagnostics();
  EXPECT_EQ(requests->load(), 1) << "one POST to <url>/api/chat";
  EXPECT_EQ((*report)["answer_ok"], true) << *report;
  EXPECT_EQ((*report)["answer_length"], c.pieces * c.token_size);
  EXPECT_EQ((*report)["pieces"], c.pieces);
  EXPECT_EQ((*report)["fault"], nullptr) << "first piece out of order or malformed";
  EXPECT_EQ((*report)["end"], (Json{{"end", true}, {"index", c.pieces}}));
  EXPECT_EQ((*report)["after_end"], 0) << "pieces after the end marker";
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Streams, E2eChannel, ::testing::ValuesIn(kStreamCases),
                         [](const auto& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace vb::e2e
