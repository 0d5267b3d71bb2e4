// Which pages may call: the access check as a real page in the real window meets it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

struct Frame {
  std::string report;  // the probe's report name
  bool granted;
};

struct AccessCase {
  std::string label;
  std::string start_url;
  std::vector<Frame> frames;
};

void PrintTo(const AccessCase& c, std::ostream* out) {
  *out << c.label << " (" << c.start_url << ")";
}

std::string probe(std::string_view origin, std::string_view name) {
  return page_url("probe.html?name=" + std::string(name), origin);
}

std::string framed_probe(std::string_view child_origin) {
  return probe(kLoopbackOrigin, "top") + "&child=" + query_escape(probe(child_origin, "child"));
}

const AccessCase kCases[] = {
    {"LoopbackPage", probe(kLoopbackOrigin, "top"), {{"top", true}}},
    {"LocalhostPage", probe(kLocalhostOrigin, "top"), {{"top", false}}},
    {"OtherPortPage", probe(kOtherPortOrigin, "top"), {{"top", false}}},
    {"SameOriginFrame", framed_probe(kLoopbackOrigin), {{"top", true}, {"child", true}}},
    {"LocalhostFrame", framed_probe(kLocalhostOrigin), {{"top", true}, {"child", false}}},
    {"OtherPortFrame", framed_probe(kOtherPortOrigin), {{"top", true}, {"child", false}}},
};

std::string refusal(const std::string& key) {
  return "Command " + key + " not allowed by ACL";
}

// The calls probe.html makes, whether the access tables grant each to the main window, and
// what a granted call answers: exactly `answer`, or a failure starting with `error_prefix`.
struct ProbeCall {
  std::string key;
  bool granted_to_main;
  Json answer;
  std::string error_prefix;
};
const ProbeCall kProbeCalls[] = {
    // The wrong argument type is answered by the dialog facility itself, so no dialog opens.
    {"plugin:dialog|message", true, nullptr, "invalid args `message` for command `message`"},
    {"path_exists", true, {{"ok", true}, {"value", true}}, ""},
    {"plugin:window|title", true, {{"ok", true}, {"value", "Zelvanto Vorbeline"}}, ""},
    {"plugin:window|set_title", false, nullptr, ""},
    {"plugin:dialog|confirm", false, nullptr, ""},
    // Passes the check from every origin, then wants its piece id.
    {"plugin:__trama_channel__|fetch", true, nullptr, "channel piece not found"},
};
constexpr std::string_view kChannelFetch = "plugin:__trama_channel__|fetch";

class E2eAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(E2eAccess, OnlyGrantedOriginsReachTheirCommands) {
  const AccessCase& c = GetParam();
  Session session;
  ASSERT_TRUE(session.open(c.start_url)) << session.diagnostics();

  for (const Frame& frame : c.frames) {
    auto report = session.wait_report(frame.report);
    ASSERT_TRUE(report) << "no report from " << frame.report << session.diagnostics();
    SCOPED_TRACE(frame.report + " at " + report->value("href", ""));
    EXPECT_TRUE(report->value("has_api", false)) << "the bridge is in every frame";
    const Json& results = (*report)["results"];

    for (const ProbeCall& call : kProbeCalls) {
      SCOPED_TRACE(call.key);
      ASSERT_TRUE(results.contains(call.key)) << report->dump();
      const Json& result = results[call.key];
      bool passes = call.key == kChannelFetch || (frame.granted && call.granted_to_main);
      if (!passes) {
        EXPECT_EQ(result, (Json{{"ok", false}, {"error", refusal(call.key)}}));
      } else if (!call.answer.is_null()) {
        EXPECT_EQ(result, call.answer);
      } else {
        EXPECT_EQ(result.value("ok", true), false) << result;
        EXPECT_EQ(result.value("error", "").rfind(call.error_prefix, 0), 0u) << result;
      }
    }
  }
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Origins, E2eAccess, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace vb::e2e

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

// raw_calls.html speaks the transport itself: the bridge's own key must work, every other key
// must leave the call unanswered and unrun (its payload would open a dialog).
TEST(E2eInvokeKey, OnlyTheRunsKeyIsServed) {
  Session session;
  ASSERT_TRUE(session.open(page_url("raw_calls.html"))) << session.diagnostics();
  auto report = session.wait_report("raw");
  ASSERT_TRUE(report) << session.diagnostics();
  EXPECT_EQ((*report)["key_length"], 20);
  const Json& results = (*report)["results"];

  // Answer "0j" + JSON text: a failure, answered by the dialog facility.
  ASSERT_TRUE(results["right_key"].is_string()) << results;
  EXPECT_EQ(results["right_key"].get<std::string>().rfind("0j\"invalid args `message`", 0), 0u)
      << results["right_key"];
  for (const char* wrong : {"last_char_changed", "other_length", "empty_key", "no_key"}) {
    EXPECT_TRUE(results[wrong].is_null()) << wrong << " got an answer: " << results[wrong];
  }
  auto dialog = session.x11().wait_window("^Zelvanto Vorbeline$", 1s, [](const WindowInfo& w) {
    return w.width > 50 && w.width < 1000 && w.height > 30 && w.height < 700;
  });
  EXPECT_FALSE(dialog) << "a call with a wrong key opened a dialog";
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

}  // namespace
}  // namespace vb::e2e
