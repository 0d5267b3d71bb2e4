// The application's local origin as the engine serves it: the window whose start page it is shows
// the packed page with its style sheet; a page of any other origin reads none of its files.

#include <gtest/gtest.h>

#include <thread>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

// Every kind of address on the local scheme: the three files, the fallbacks, another host.
const char* const kLocalUrls[] = {
    "trama://localhost/index.html",   "trama://localhost/main.js",
    "trama://localhost/styles.css",   "trama://localhost/",
    "trama://localhost/nothing-here", "trama://localhost/deep/er/file.txt",
    "trama://localhost/favicon.ico",  "trama://elsewhere/index.html",
};

TEST(E2eLocalOrigin, GrantedRemotePageReadsNothingOfIt) {
  std::string urls;
  for (const char* url : kLocalUrls) urls += (urls.empty() ? "" : " ") + std::string(url);
  Session session;
  ASSERT_TRUE(session.open(page_url("local_origin.html?urls=" + query_escape(urls))))
      << session.diagnostics();
  auto report = session.wait_report("local");
  ASSERT_TRUE(report) << session.diagnostics();
  for (const char* url : kLocalUrls) {
    SCOPED_TRACE(url);
    const Json& answer = (*report)["answers"][url];
    EXPECT_TRUE(answer.contains("error")) << answer.dump().substr(0, 200);
    EXPECT_FALSE(answer.contains("text")) << "read across to the local origin";
  }
  EXPECT_EQ((*report)["palette"], "") << "the local style sheet applied to a remote page";
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

// The build whose start page is the local page: the window shows it, document and style sheet,
// the header and the editor in the colours of its palette.
TEST(E2eLocalOrigin, TheWindowShowsItsLocalStartPage) {
  Session session;
  session.use_program(VB_E2E_LOCAL_PROGRAM);
  ASSERT_TRUE(session.open("")) << session.diagnostics();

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
