// Hostile pages against the real program: frames that must get nothing (sandboxed, CSP-sandboxed,
// cross-origin, srcdoc, data:, blob:, javascript:), forged and keyless calls, arguments nested
// far too deep, and documents reaching for the local origin. In every row the granted page that
// hosts the attack still gets each answer and each of its events, in order.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct GuardCase {
  std::string label;
  std::string query;  // for guards.html, after ?home=
  // The intruder frame's report: whether one comes, what origin it has, and whether its bridge
  // is there (then the access check refuses each call; the channel fetch passes it and finds
  // nothing, unless the origin is refused).
  bool intruder = false;
  std::string intruder_origin = "";
  bool intruder_api = false;
  // Its document's origin is not its URL's: every call is refused, the channel fetch too.
  bool origin_refused = false;
  bool forges = false;
  bool deep = false;
  // Who tried the local origin: the frame on 8081, the granted page itself, or nobody.
  std::string local_from = "";
  bool navigates = false;
};

void PrintTo(const GuardCase& c, std::ostream* out) {
  *out << c.label;
}

const GuardCase kGuardCases[] = {
    {.label = "SandboxedFrame",
     .query = "&frame=sandboxed",
     .intruder = true,
     .intruder_origin = "null",
     .intruder_api = true,
     .origin_refused = true},
    {.label = "CspSandboxedFrame",
     .query = "&frame=csp-sandboxed",
     .intruder = true,
     .intruder_origin = "null",
     .intruder_api = true,
     .origin_refused = true},
    {.label = "SandboxedForgingFrame",
     .query = "&frame=sandboxed-forging",
     .intruder = true,
     .intruder_origin = "null",
     .intruder_api = true,
     .origin_refused = true,
     .forges = true},
    {.label = "CrossOriginFrame",
     .query = "&frame=cross-origin",
     .intruder = true,
     .intruder_origin = "http://127.0.0.1:8081",
     .intruder_api = true},
    {.label = "ForgingFrame",
     .query = "&frame=forging",
     .intruder = true,
     .intruder_origin = "http://127.0.0.1:8081",
     .intruder_api = true,
     .forges = true},
    {.label = "SrcdocFrame",
     .query = "&frame=srcdoc",
     .intruder = true,
     .intruder_origin = "http://127.0.0.1:8080",
     .intruder_api = true,
     .origin_refused = true},
    {.label = "DataFrame",
     .query = "&frame=data",
     .intruder = true,
     .intruder_origin = "null",
     .intruder_api = true,
     .origin_refused = true},
    {.label = "BlobFrame",
     .query = "&frame=blob",
     .intruder = true,
     .intruder_origin = "http://127.0.0.1:8080",
     .intruder_api = true},
    {.label = "JavascriptFrame", .query = "&frame=javascript"},
    {.label = "DeeplyNestedArguments", .query = "&deep=1", .deep = true},
    {.label = "OtherPortReachesForTheLocalOrigin",
     .query = "&frame=local-embed",
     .local_from = "http://127.0.0.1:8081"},
    {.label = "GrantedPageReachesForTheLocalOrigin",
     .query = "&local=1&navigate=1",
     .local_from = "http://127.0.0.1:8080",
     .navigates = true},
};

Json refused(const std::string& key) {
  return Json{{"ok", false}, {"error", "Command " + key + " not allowed by ACL"}};
}

// What each of the intruder's calls is, by its result key.
const std::pair<const char*, const char*> kIntruderCalls[] = {
    {"write", "write_text_file"},
    {"read", "read_text_file"},
    {"list", "list_entries"},
    {"fetch_1", "plugin:__trama_channel__|fetch"},
    {"fetch_2", "plugin:__trama_channel__|fetch"},
    {"fetch_3", "plugin:__trama_channel__|fetch"},
    {"listen", "plugin:event|listen"},
    {"emit", "plugin:event|emit"},
};

void expect_intruder_got_nothing(const GuardCase& c, const Json& report) {
  SCOPED_TRACE("intruder: " + report.dump().substr(0, 2000));
  EXPECT_EQ(report["origin"], c.intruder_origin);
  EXPECT_EQ(report["has_api"], c.intruder_api);
  EXPECT_EQ(report["heard"], 0) << "the intruder heard the rightful page's event";
  const Json& results = report["results"];
  EXPECT_FALSE(results.contains("thrown")) << results;
  for (const auto& [name, key] : kIntruderCalls) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(results.contains(name));
    const bool fetch = std::string_view(key) == "plugin:__trama_channel__|fetch";
    if (c.intruder_api && (c.origin_refused || !fetch)) {
      EXPECT_EQ(results[name], refused(key));
    } else {
      EXPECT_NE(results[name].value("ok", false), true);
    }
  }
  if (c.forges) {
    const Json& forged = report["forged"];
    EXPECT_EQ(forged["key_length"], 20) << "the frame saw its own bridge's key";
    for (const char* label : {"granted_url_and_origin", "local_url_and_origin", "wrong_key",
                              "no_key", "deep_head", "not_text"}) {
      EXPECT_TRUE(forged[label].is_null()) << label << " was answered: " << forged[label];
    }
  }
}

void expect_deep_refused(const Json& deep) {
  SCOPED_TRACE("deep: " + deep.dump());
  const std::string too_deep = "the call's arguments are nested more than 512 levels deep";
  for (const char* label : {"emit_50000", "write_50000", "emit_1000000"}) {
    EXPECT_EQ(deep[label], "0j" + Json(too_deep).dump()) << label;
  }
  EXPECT_EQ(deep["emit_513"], (Json{{"ok", false}, {"error", too_deep}}));
  EXPECT_EQ(deep["emit_512"], answered(nullptr));
}

void expect_local_origin_out_of_reach(const GuardCase& c, const Json& report) {
  SCOPED_TRACE("local embed: " + report.dump());
  EXPECT_EQ(report["from"], c.local_from);
  const Json& got = report["got"];
  EXPECT_EQ(got["frame"], "no window");
  EXPECT_EQ(got["redirected_frame"], "stayed about:blank");
  EXPECT_EQ(got["script"], "refused");
  EXPECT_EQ(got["sheet"], "refused");
  EXPECT_EQ(got["palette"], "");
  EXPECT_EQ(got["fetch"], "refused");
  EXPECT_EQ(got["xhr"], "refused");
}

class E2eGuards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(E2eGuards, NothingGetsThroughAndTheRightfulPageKeepsItsOrder) {
  const GuardCase& c = GetParam();
  Session session;
  const fs::path home = session.home() / "guarded";
  fs::create_directories(home);
  // The same intruder page, served with a policy that makes its document opaque.
  const std::string intruder_page =
      read_file(fs::path(VB_SOURCE_DIR) / "tests/e2e/pages/intruder.html");
  session.routes().Get("/csp-sandboxed/intruder.html",
                       [intruder_page](const httplib::Request&, httplib::Response& res) {
                         res.set_header("Content-Security-Policy", "sandbox allow-scripts");
                         res.set_content(intruder_page, "text/html");
                       });
  for (httplib::Server* server : {&session.routes(), &session.routes_8081()}) {
    server->Get("/to-local", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("trama://localhost/");
    });
  }
  ASSERT_TRUE(session.open(page_url("guards.html?home=" + query_escape(home.string()) + c.query)))
      << session.diagnostics();

  if (c.intruder) {
    auto intruder = session.wait_report("intruder", 30s);
    ASSERT_TRUE(intruder) << session.diagnostics();
    expect_intruder_got_nothing(c, *intruder);
  }

  auto rightful = session.wait_report("rightful", 60s);
  ASSERT_TRUE(rightful) << session.diagnostics();
  SCOPED_TRACE("rightful: " + rightful->dump().substr(0, 2000));
  const Json& r = (*rightful)["r"];
  EXPECT_EQ(r["write"], answered(nullptr));
  EXPECT_EQ(r["read"], answered("le bon"));
  EXPECT_EQ(r["list"], answered(Json::array({{{"name", "rightful.txt"}, {"is_dir", false}}})));
  for (const char* emit : {"emit_1", "emit_2", "emit_3"})
    EXPECT_EQ(r[emit], answered(nullptr)) << emit;
  EXPECT_EQ((*rightful)["heard"], Json::array({{{"n", 1}}, {{"n", 2}}, {{"n", 3}}}));
  if (c.deep) {
    expect_deep_refused((*rightful)["deep"]);
    EXPECT_EQ((*rightful)["deep_heard"], 1);
  }

  if (!c.local_from.empty()) {
    auto embed = session.wait_report("local-embed", 40s);
    ASSERT_TRUE(embed) << session.diagnostics();
    expect_local_origin_out_of_reach(c, *embed);
  }
  if (c.navigates) {
    auto stayed = session.wait_report("stayed", 20s);
    ASSERT_TRUE(stayed) << "the page was navigated to the local origin" << session.diagnostics();
  }

  // Nothing but the rightful page's own file was written.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"rightful.txt"});
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Attacks, E2eGuards, ::testing::ValuesIn(kGuardCases),
                         [](const auto& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace vb::e2e
