// The local page's own script in the real web view, over real files: open, list, new file,
// save, and delete with the question answered yes, no, or refused by the access check.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The page's three files as the program packs them, the driver loaded before its script.
void serve_local_page(Session& session) {
  // The three files are served under /local/ on the loopback origin, so the page's relative
  // main.js and styles.css resolve to the routes below.
  const fs::path page = fs::path(VB_SOURCE_DIR) / "page";
  session.routes().Get("/local/index.html",
                       [page](const httplib::Request&, httplib::Response& res) {
                         std::string html = read_file(page / "index.html");
                         // index.html must contain exactly this tag. The two driver scripts are
                         // put in front of it so they load before the page's own script.
                         const std::string script = "<script src=\"main.js\"></script>";
                         html.replace(html.find(script), script.size(),
                                      "<script src=\"/pages/e2e.js\"></script>"
                                      "<script src=\"/pages/local_page_driver.js\"></script>" +
                                          script);
                         res.set_content(html, "text/html; charset=utf-8");
                       });
  for (const char* name : {"main.js", "styles.css"}) {
    // main.js is served as text/javascript and styles.css as text/css.
    const std::string type = fs::path(name).extension() == ".js" ? "text/javascript" : "text/css";
    session.routes().Get(std::string("/local/") + name,
                         [page, name, type](const httplib::Request&, httplib::Response& res) {
                           res.set_content(read_file(page / name), type);
                         });
  }
}

TEST(E2eLocalPage, OpensListsCreatesSavesAndDeletesOnlyWhatItAskedAbout) {
  Session session;
  const fs::path notes = session.home() / "notes";
  write_file(notes / "a.md", "alpha");
  write_file(notes / "b.md", "beta");
  serve_local_page(session);
  // The dir query tells the driver which folder to open; it runs the whole scenario and posts a
  // single report.
  ASSERT_TRUE(session.open(std::string(kLoopbackOrigin) +
                           "/local/index.html?dir=" + query_escape(notes.string())))
      << session.diagnostics();
  auto report = session.wait_report("local-page", 60s);
  ASSERT_TRUE(report) << session.diagnostics();
  const Json& r = *report;
  SCOPED_TRACE(r.dump(1));
  ASSERT_FALSE(r.contains("error"));
  const std::string a = (notes / "a.md").string();
  const std::string created = (notes / "neuf.md").string();

  // The listing shows both files in name order, and the status line and the shown folder are both
  // the notes path.
  EXPECT_EQ(r["listing"]["rows"], Json::array({"a.md", "b.md"}));
  EXPECT_EQ(r["listing"]["status"], notes.string());
  EXPECT_EQ(r["listing"]["shown"], notes.string());
  EXPECT_EQ(r["open"], (Json{{"editor", "alpha"}, {"title", "a.md"}}));
  // After the edit the title carries "* ", and the save clears it and puts the saved path in the
  // status line.
  EXPECT_EQ(r["save"],
            (Json{{"dirtyTitle", "* a.md"}, {"title", "a.md"}, {"status", "Enregistre : " + a}}));
  EXPECT_EQ(r["created"], (Json{{"title", "neuf.md"}, {"editor", ""}}));

  // "deletes" lists every path the program has deleted so far. Only the yes answer adds neuf.md;
  // the false and refused answers leave the file and the title unchanged.
  const Json no_delete = Json::array();
  const Json outcomes = Json::array({
      {{"answer", "false"},
       {"shown", Json::array()},
       {"title", "neuf.md"},
       {"exists", true},
       {"deletes", no_delete}},
      {{"answer", "refused"},
       {"shown", Json::array({"Erreur : Command plugin:dialog|confirm not allowed by ACL"})},
       {"title", "neuf.md"},
       {"exists", true},
       {"deletes", no_delete}},
      {{"answer", "true"},
       {"shown", Json::array({"Fichier supprime", notes.string()})},
       {"title", "Aucun fichier ouvert"},
       {"exists", false},
       {"deletes", Json::array({created})}},
  });
  EXPECT_EQ(r["deletes"], outcomes);
  // Asked about a.md, b.md open when the yes arrives: nothing is deleted.
  EXPECT_EQ(
      r["race"],
      (Json{{"title", "b.md"}, {"a", true}, {"b", true}, {"deletes", Json::array({created})}}));

  // The save step wrote the edited text to disk; b.md was never saved, so it keeps its original
  // content.
  EXPECT_EQ(read_file(notes / "a.md"), "alpha modifié");
  EXPECT_EQ(read_file(notes / "b.md"), "beta");
  EXPECT_FALSE(fs::exists(notes / "neuf.md"));
  EXPECT_TRUE(session.program_running());
}

}  // namespace
}  // namespace vb::e2e
