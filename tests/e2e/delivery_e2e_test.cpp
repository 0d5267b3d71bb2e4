// Hostile pages against the delivery road, in the real program: pieces, end markers, events and
// parked pieces reach only the document that asked for them, a document that is gone gets
// nothing, and the rightful caller still gets everything in order.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

// Model "PIECES:SIZE:GAP" streams PIECES tokens of SIZE characters, GAP ms apart; token i is the
// letter i % 26 repeated.
void serve_counting_model(Session& session) {
  // Eight worker threads let several slow chunked streams run at once, so one stream's gaps do not
  // hold back another.
  session.routes().new_task_queue = [] { return new httplib::ThreadPool(8); };
  session.routes().Post("/api/chat", [](const httplib::Request& req, httplib::Response& res) {
    // Parses without exceptions, so a bad body is not an object and the model stays empty.
    Json body = Json::parse(req.body, nullptr, false);
    int pieces = 0, size = 0, gap = 0;
    const std::string model = body.is_object() ? body.value("model", "") : "";
    // For example, "7:300000:0" means 7 pieces of 300000 characters with no gap. Any model not
    // made of three numbers gets a 404.
    if (std::sscanf(model.c_str(), "%d:%d:%d", &pieces, &size, &gap) != 3) {
      res.status = 404;
      return;
    }
    // The provider lambda is copied by value and called once per chunk, so the counter lives in a
    // shared int to persist across calls.
    auto next = std::make_shared<int>(0);
    res.set_chunked_content_provider(
        "application/x-ndjson", [=](std::size_t, httplib::DataSink& sink) {
          // The first piece goes out without delay.
          if (*next > 0 && gap > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap));
          const int i = (*next)++;
          // With 3 pieces, the tokens are made of "a", "b" and "c", and done is true only on the
          // "c" line.
          Json line = {{"model", model},
                       {"message",
                        {{"role", "assistant"},
                         {"content", std::string(static_cast<std::size_t>(size),
                                                 static_cast<char>('a' + i % 26))}}},
                       {"done", i == pieces - 1}};
          const std::string text = line.dump() + "\n";
          // Returning false ends the stream when the client can no longer be written to.
          if (!sink.write(text.data(), text.size())) return false;
          // After the last piece, done() ends the chunked response.
          if (*next == pieces) sink.done();
          return true;
        });
  });
}

// Builds the delivery page address for a role, with any extra query appended after it, served from
// the given origin.
std::string role(std::string_view name, std::string_view origin = kLoopbackOrigin,
                 std::string_view extra = "") {
  return page_url("delivery.html?role=" + std::string(name) + std::string(extra), origin);
}

// The rightful caller's chat: every piece in order, then the end marker.
void expect_whole_chat(const Json& chat, int pieces, int size) {
  EXPECT_EQ(chat["answer_ok"], true) << chat;
  EXPECT_EQ(chat["answer_length"], pieces * size) << chat;
  EXPECT_EQ(chat["pieces"], pieces) << chat;
  EXPECT_EQ(chat["fault"], nullptr) << chat;
  // The end marker's index equals the number of pieces, so 7 pieces give index 7.
  EXPECT_EQ(chat["end"], (Json{{"end", true}, {"index", pieces}})) << chat;
  // Nothing may arrive after the end marker.
  EXPECT_EQ(chat["after_end"], 0) << chat;
}

// What a page must see of another document's chat: nothing of any kind.
const Json kNothingSeen = {{"deliveries", 0}, {"answers", 0}, {"stolen", 0}};

// Resident memory of the program's own process (where images are held), in MiB.
double resident_mib(int pid) {
  // VmRSS is in KiB, hence the division by 1024. The result is -1 when the line is absent.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

// One hostile scenario: the label names the test instance, start_url is opened, and check waits
// for and judges the reports.
struct HostileCase {
  std::string label;
  std::string start_url;
  std::function<void(Session&)> check;
};

// Lets gtest print a case by its label instead of by its raw bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.label;
}

const HostileCase kCases[] = {
    {"ForeignTopFramingAChattingPageGetsNothing",
     role("spy", kOtherPortOrigin, "&child=" + query_escape(role("victim"))),
     [](Session& session) {
       auto victim = session.wait_report("victim", 60s);
       ASSERT_TRUE(victim) << session.diagnostics();
       // 7 pieces of 300000 characters make an answer of 2,100,000 characters.
       expect_whole_chat(*victim, 7, 300000);
       EXPECT_EQ((*victim)["event"]["emitted"]["ok"], true) << *victim;
       EXPECT_EQ((*victim)["event"]["heard"], 1) << *victim;
       EXPECT_EQ((*victim)["event"]["payload_ok"], true) << "the large event arrives whole";
       auto spy = session.wait_report("spy", 20s);
       ASSERT_TRUE(spy) << session.diagnostics();
       EXPECT_EQ((*spy)["seen"], kNothingSeen)
           << "no piece, end marker, event or answer of the framed page reached the framing page";
       // The framing page's own command is refused by the ACL.
       EXPECT_EQ((*spy)["refused"],
                 (Json{{"ok", false}, {"error", "Command path_exists not allowed by ACL"}}));
     }},
    {"ForeignFramePollingFetchIdsTakesNothing",
     role("owner", kLoopbackOrigin, "&child=" + query_escape(role("poller", kOtherPortOrigin))),
     [](Session& session) {
       auto owner = session.wait_report("owner", 60s);
       ASSERT_TRUE(owner) << session.diagnostics();
       expect_whole_chat(*owner, 7, 300000);
       auto poller = session.wait_report("poller", 30s);
       ASSERT_TRUE(poller) << session.diagnostics();
       // None of the poller's fetch calls succeeded, at least one was refused, and it got nothing
       // of the owner's.
       EXPECT_EQ((*poller)["ok"], 0) << *poller;
       EXPECT_GT((*poller)["errors"].get<int>(), 0) << *poller;
       EXPECT_EQ((*poller)["other"], Json::array()) << *poller;
     }},
    {"NavigatingAwayMidChatHandsTheNextPageNothing", role("leaver"),
     [](Session& session) {
       auto next = session.wait_report("next", 30s);
       ASSERT_TRUE(next) << session.diagnostics();
       EXPECT_EQ((*next)["answer"], (Json{{"ok", true}, {"value", true}})) << *next;
       EXPECT_EQ((*next)["deliveries"], 0) << "no piece of the old page's chat";
       EXPECT_EQ((*next)["stolen"], 0) << *next;
     }},
    {"RemovingAFrameMidChatLeavesItsParentWhole", role("remover"),
     [](Session& session) {
       auto remover = session.wait_report("remover", 30s);
       ASSERT_TRUE(remover) << session.diagnostics();
       expect_whole_chat((*remover)["chat"], 20, 100);
     }},
    {"BackAndForwardMidChatNeverStalls", role("traveller"),
     [](Session& session) {
       auto returned = session.wait_report("returned", 40s);
       ASSERT_TRUE(returned) << session.diagnostics();
       expect_whole_chat(*returned, 30, 1000);
     }},
    {"SixteenReloadsReleaseImagesAndListeners", role("reloader"),
     [](Session& session) {
       // The baseline is taken after 2 reloads and compared after all 16.
       ASSERT_TRUE(session.wait_report_count("reload", 2, 40s)) << session.diagnostics();
       const double early = resident_mib(session.program_pid());
       ASSERT_TRUE(session.wait_report_count("reload", 16, 90s)) << session.diagnostics();
       // Gives the program a moment to release memory before the second reading.
       std::this_thread::sleep_for(500ms);
       const double late = resident_mib(session.program_pid());
       for (const Json& report : session.reports()) {
         if (report.value("name", "") != "reload") continue;
         EXPECT_EQ(report["image_ok"], true) << report;
         EXPECT_EQ(report["events"]["heard"], 1) << "only the page's own listener, once";
       }
       // Each held image is 1500 x 1500 RGBA (8.6 MiB); fourteen kept would add 120 MiB.
       EXPECT_LT(late - early, 60.0) << "resident " << early << " MiB then " << late << " MiB";
     }},
    {"ForgedBridgeEventsChangeNothing", role("forger"),
     [](Session& session) {
       auto forger = session.wait_report("forger");
       ASSERT_TRUE(forger) << session.diagnostics();
       EXPECT_EQ((*forger)["answer"], (Json{{"ok", true}, {"value", true}})) << *forger;
       expect_whole_chat((*forger)["chat"], 20, 10);
     }},
};

class E2eDelivery : public ::testing::TestWithParam<HostileCase> {};

// Each case serves the counting model, opens its start page and runs its check. Every case must
// end with no page errors and the program still running.
TEST_P(E2eDelivery, OnlyTheRightfulDocumentReceives) {
  const HostileCase& c = GetParam();
  Session session;
  serve_counting_model(session);
  ASSERT_TRUE(session.open(c.start_url)) << session.diagnostics();
  c.check(session);
  EXPECT_EQ(session.report_count(kPageErrorReport), 0u) << session.diagnostics();
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

// Each case's label becomes the test name, so labels must be valid gtest names.
INSTANTIATE_TEST_SUITE_P(Hostile, E2eDelivery, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace vb::e2e
