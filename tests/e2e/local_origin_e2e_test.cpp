// The application's local origin as the engine serves it: the packed page's three files, the page
// document for the root and for every path that names no file, nothing for another host.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

std::string page_file(const std::string& name) {
  std::ifstream in(std::string(VB_SOURCE_DIR) + "/page/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct LocalCase {
  std::string url;
  int status;
  std::string file;  // the page folder's file expected as the body; "" for none
};

const LocalCase kLocalCases[] = {
    {"trama://localhost/index.html", 200, "index.html"},
    {"trama://localhost/main.js", 200, "main.js"},
    {"trama://localhost/styles.css", 200, "styles.css"},
    {"trama://localhost/", 200, "index.html"},
    {"trama://localhost/nothing-here", 200, "index.html"},
    {"trama://localhost/deep/er/file.txt", 200, "index.html"},
    {"trama://localhost/Index.html", 200, "index.html"},  // keys are case-sensitive
    {"trama://localhost/favicon.ico", 200, "index.html"},
    {"trama://elsewhere/index.html", 404, ""},
};

TEST(E2eLocalOrigin, ServesThePackedPageAndFallsBackToItsDocument) {
  std::string urls;
  for (const auto& c : kLocalCases) urls += (urls.empty() ? "" : " ") + c.url;
  const std::string shown = "trama://localhost/nothing-here";
  Session session;
  ASSERT_TRUE(session.open(
      page_url("local_origin.html?urls=" + query_escape(urls) + "&show=" + query_escape(shown))))
      << session.diagnostics();
  auto report = session.wait_report("local");
  ASSERT_TRUE(report) << session.diagnostics();

  for (const auto& c : kLocalCases) {
    SCOPED_TRACE(c.url);
    const Json& answer = (*report)["answers"][c.url];
    ASSERT_TRUE(answer.contains("status")) << answer;
    EXPECT_EQ(answer["status"], c.status);
    if (!c.file.empty()) {
      std::string expected = page_file(c.file);
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(answer["text"] == expected) << "body differs from page/" << c.file;
    }
  }
  // Only a style sheet served as CSS applies across origins.
  EXPECT_EQ((*report)["palette"], "#1e1e2e");

  // The window then shows the local page itself, document and style sheet: the header and the
  // editor in the colours of its palette.
  auto window = session.x11().main_window(10s);
  ASSERT_TRUE(window) << session.diagnostics();
  struct Spot {
    const char* what;
    int x, y;
    const char* colour;
  };
  const Spot spots[] = {{"header", 1000, 20, "181825"}, {"editor", 800, 500, "1E1E2E"}};
  std::string shot_path;
  bool painted = false;
  for (int attempt = 0; attempt < 20 && !painted; ++attempt) {
    std::this_thread::sleep_for(500ms);
    auto shot = session.screenshot("local-page");
    ASSERT_TRUE(shot) << shot.error();
    shot_path = *shot;
    painted = true;
    for (const Spot& spot : spots) {
      auto colour = session.x11().pixel(shot_path, window->x + spot.x, window->y + spot.y);
      painted = painted && colour && *colour == spot.colour;
    }
  }
  for (const Spot& spot : spots) {
    auto colour = session.x11().pixel(shot_path, window->x + spot.x, window->y + spot.y);
    EXPECT_EQ(colour ? *colour : colour.error(), spot.colour) << spot.what << " in " << shot_path;
  }
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

}  // namespace
}  // namespace vb::e2e
