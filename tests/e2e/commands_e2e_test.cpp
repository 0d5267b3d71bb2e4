// The local commands as the granted page meets them: real files under the session's home, the
// program started with file arguments, the association written into the session's XDG folders.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The text expected when a command meets a missing path.
constexpr const char* kNoSuchFile = "No such file or directory (os error 2)";

TEST(E2eCommands, EveryCommandAnswersThroughTheBridge) {
  Session session;
  const fs::path notes = session.home() / "notes";
  const fs::path arg_file = notes / "ouvert au démarrage.md";
  write_file(arg_file, "# argument\n");
  // Someone else's association is already there and must stay.
  write_file(session.home() / ".config/mimeapps.list",
             "[Default Applications]\ntext/markdown=other.desktop\n\n[Added Associations]\n"
             "text/markdown=other.desktop;\n");
  // Non-ASCII letters, an emoji and a second line, to check that write and read return the same
  // text.
  const std::string text = "Ça déborde : été, naïve, œuvre — ünïcödé 🐢\nligne « deux »\n";

  const std::string url =
      page_url("commands.html?dir=" + query_escape(notes.string()) + "&text=" + query_escape(text));
  // A missing path and a folder come first: the answer is the first regular file.
  ASSERT_TRUE(
      session.open(url, {(notes / "absent.md").string(), notes.string(), arg_file.string()}))
      << session.diagnostics();
  auto report = session.wait_report("commands", 40s);
  ASSERT_TRUE(report) << session.diagnostics();
  const Json& r = (*report)["r"];
  SCOPED_TRACE(r.dump(1));

  struct Expected {
    const char* key;
    Json answer;
  };
  // Each key names one result in the page's report; the loop checks each one and names the key on
  // failure.
  const Expected expected[] = {
      {"mkdir", answered(nullptr)},
      {"mkdir_again", answered(nullptr)},
      {"dir_exists_folder", answered(true)},
      {"path_exists_folder", answered(true)},
      {"path_exists_missing", answered(false)},
      {"dir_exists_missing", answered(false)},
      {"write", answered(nullptr)},
      {"read", answered(text)},
      {"dir_exists_file", answered(false)},
      {"path_exists_file", answered(true)},
      {"read_missing", failed_with(kNoSuchFile)},
      {"read_folder", failed_with("Is a directory (os error 21)")},
      {"write_missing_folder", failed_with(kNoSuchFile)},
      {"list", answered(Json::array({{{"name", "b"}, {"is_dir", true}},
                                     {{"name", "C"}, {"is_dir", true}},
                                     {{"name", "alpha.txt"}, {"is_dir", false}},
                                     {{"name", "Zeta.md"}, {"is_dir", false}},
                                     {{"name", "Été.md"}, {"is_dir", false}}}))},
      {"list_missing", failed_with(kNoSuchFile)},
      {"rename", answered(nullptr)},
      {"renamed_old", answered(false)},
      {"renamed_read", answered("alpha.txt")},
      {"rename_missing", failed_with(kNoSuchFile)},
      {"delete_tree", answered(nullptr)},
      {"deleted_gone", answered(false)},
      {"delete_missing", answered(nullptr)},
      {"delete_file", answered(nullptr)},
      {"mkdir_number",
       failed_with("invalid args `path` for command `mkdir`: invalid type: integer `5`, "
                   "expected a string")},
      {"read_no_path", failed_with("invalid args `path` for command `read_text_file`: command "
                                   "read_text_file missing required key path")},
      {"rename_no_new", failed_with("invalid args `newPath` for command `rename_path`: command "
                                    "rename_path missing required key newPath")},
      {"write_null_content",
       failed_with("invalid args `content` for command `write_text_file`: invalid "
                   "type: null, expected a string")},
      {"open_from_arg", answered(arg_file.string())},
  };
  for (const auto& [key, answer] : expected) EXPECT_EQ(r[key], answer) << key;

  // What the page did is on disk.
  EXPECT_FALSE(fs::exists(notes / "a"));
  // The rename and deletions the page made, checked on disk.
  EXPECT_TRUE(fs::is_directory(notes / "moved/deep"));
  EXPECT_FALSE(fs::exists(notes / "moved/deep/alpha.txt"));
  EXPECT_FALSE(fs::exists(notes / "x.md")) << "a refused write creates nothing";

  // The association: a desktop entry named after the executable and the types added, once.
  const std::string answer = r["associate"].value("value", "");
  const std::string prefix = "Fichiers associés à zelvanto-vorbeline-e2e (";
  const std::string suffix = ") : .md, .markdown";
  ASSERT_TRUE(answer.starts_with(prefix) && answer.ends_with(suffix)) << answer;
  // The executable's path is whatever lies between the fixed prefix and suffix.
  const std::string exe_path =
      answer.substr(prefix.size(), answer.size() - prefix.size() - suffix.size());
  EXPECT_TRUE(fs::is_regular_file(exe_path)) << exe_path;
  EXPECT_EQ(fs::path(exe_path).filename(), "zelvanto-vorbeline-e2e");
  // A second association must give the same answer, and the checks below show that the files hold
  // the types once.
  EXPECT_EQ(r["associate_again"], r["associate"]);

  const fs::path entry =
      session.home() / ".local/share/applications/zelvanto-vorbeline-e2e.desktop";
  // The desktop entry must be exactly these lines, with the executable path quoted and %f for the
  // file.
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Zelvanto Vorbeline\nExec=\"" + exe_path +
                "\" %f\nMimeType=text/markdown;text/x-markdown;\n");
  // The other application's entries stay first; the new entry is appended to text/markdown, and
  // text/x-markdown is added.
  EXPECT_EQ(read_file(session.home() / ".config/mimeapps.list"),
            "[Default Applications]\ntext/markdown=other.desktop\n\n[Added Associations]\n"
            "text/markdown=other.desktop;zelvanto-vorbeline-e2e.desktop;\n"
            "text/x-markdown=zelvanto-vorbeline-e2e.desktop;\n");
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

// A pipe without writer, one whose writer stays silent, and a device without end: each read
// answers at once and the window goes on answering.
TEST(E2eCommands, SpecialFilesNeverHoldTheWindow) {
  Session session;
  // The FIFOs are created directly in the home folder, so it must exist first.
  fs::create_directories(session.home());
  const fs::path lonely = session.home() / "lonely.fifo";
  const fs::path held = session.home() / "held.fifo";
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
  // On Linux, opening a FIFO read-write succeeds with no other end. This keeps a writer present
  // that never writes, so a read finds no data yet no end of file.
  const int writer = ::open(held.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const Json paths = Json::array({lonely.string(), held.string(), "/dev/zero"});
  ASSERT_TRUE(session.open(page_url("special_files.html?paths=" + query_escape(paths.dump()))))
      << session.diagnostics();
  auto report = session.wait_report("special-files", 60s);
  ::close(writer);
  ASSERT_TRUE(report) << session.diagnostics();
  const Json& results = (*report)["results"];
  SCOPED_TRACE(results.dump(1));
  // In the order of `paths`: the FIFO with no writer reads as empty, the held one fails with
  // EAGAIN, and /dev/zero passes the read limit.
  const Json expected[] = {answered(""),
                           failed_with("Resource temporarily unavailable (os error 11)"),
                           failed_with("file is larger than the read limit")};
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i]["read"], expected[i]) << i;
    EXPECT_EQ(results[i]["after"], answered(true)) << i;
    // Each read must answer within 5 s.
    EXPECT_LT(results[i]["ms"].get<double>(), 5000.0) << i;
  }
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

TEST(E2eCommands, WithoutAFileArgumentOpenFromArgAnswersNull) {
  Session session;
  // Only a folder and a missing path: neither is a regular file.
  ASSERT_TRUE(session.open(page_url("call.html?cmd=open_from_arg"),
                           {session.home().string(), (session.home() / "absent.md").string()}))
      << session.diagnostics();
  auto report = session.wait_report("call");
  ASSERT_TRUE(report) << session.diagnostics();
  // With no regular file among the arguments, the command answers null instead of failing.
  EXPECT_EQ((*report)["result"], answered(nullptr));
}

}  // namespace
}  // namespace vb::e2e
