/*
 * Tests two commands of the probe, run as separate processes: open_from_arg and associate_files.
 * run_probe starts the probe under a chosen executable path, arguments, working folder and
 * environment. The probe picks its command from VB_PROBE_COMMAND and prints "ok BODY" or "err
 * BODY". XDG_DATA_HOME and XDG_CONFIG_HOME point the association files into the temporary folder,
 * so each test touches only that folder.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "command_harness.hpp"
#include "probe_process.hpp"

namespace vb::commands::testing {
namespace {

namespace fs = std::filesystem;

// Runs the probe program `exe` with `args` after argument 0, in `cwd`, and returns what it printed.
std::string run_probe(const std::string& exe, const std::string& command,
                      const std::vector<std::string>& args, const std::string& cwd,
                      std::vector<std::string> extra_env = {}) {
  // Argument 0 is the executable's own path; the association test relies on this, since its answer
  // and entry carry the copied file's name.
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), args.begin(), args.end());
  // run_printing drops any inherited entry of the same name and appends these last, so this
  // command wins over one already in the test's environment.
  extra_env.push_back("VB_PROBE_COMMAND=" + command);
  return run_printing(argv, extra_env, cwd);
}

TEST(OpenFromArg, AnswersTheFirstArgumentThatNamesARegularFile) {
  TempFolder tmp;
  write_file(tmp / "a.md", "a");
  write_file(tmp / "b.md", "b");
  write_file(tmp / "with space.md", "s");
  write_file(tmp / "rel.md", "r");
  // A name that is not valid UTF-8; its case expects "ok null" although it names a regular file.
  write_file(tmp / "bad\xFF.md", "x");
  fs::create_directory(tmp / "folder");
  fs::create_symlink(tmp / "a.md", tmp / "link.md");
  fs::create_directory_symlink(tmp / "folder", tmp / "link_folder");
  fs::create_symlink(tmp / "gone", tmp / "dangling");

  struct Case {
    std::vector<std::string> args;
    std::string answer;
  };
  // Each case checks the skipping in order. Options, plain words, folders, dangling links, links
  // to folders, a device, an empty string and missing files are passed over. A link to a file is
  // answered with the link's own path, and a relative name is answered as given, found from the
  // working folder tmp.
  const Case cases[] = {
      {{}, "ok null"},
      {{"--flag", "word", tmp / "a.md"}, "ok " + json_text(tmp / "a.md")},
      {{tmp / "folder", tmp / "b.md"}, "ok " + json_text(tmp / "b.md")},
      {{tmp / "a.md", tmp / "b.md"}, "ok " + json_text(tmp / "a.md")},
      {{tmp / "with space.md"}, "ok " + json_text(tmp / "with space.md")},
      {{"rel.md"}, "ok \"rel.md\""},
      {{tmp / "link.md"}, "ok " + json_text(tmp / "link.md")},
      {{tmp / "dangling", tmp / "link_folder", "/dev/null", "", tmp / "b.md"},
       "ok " + json_text(tmp / "b.md")},
      {{tmp / "bad\xFF.md"}, "ok null"},
      {{tmp / "missing.md"}, "ok null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_probe(kProbe, "open_from_arg", c.args, tmp.path().string()), c.answer)
        << (c.args.empty() ? "(none)" : c.args.front());
  }
}

TEST(AssociateFiles, WritesTheDesktopEntryAndAddsTheTypesOnce) {
  TempFolder tmp;
  // An executable whose path needs quoting, in a folder with blanks and shell characters.
  const std::string exe_folder = tmp / "Mes outils $HOME \"q\" 100%";
  fs::create_directory(exe_folder);
  const std::string exe = exe_folder + "/vorbeline-probe";
  // A folder path with blanks, $, quotes and % tests the Exec quoting: the expected line puts a
  // doubled backslash before $ and ", doubles %, and wraps the whole path in double quotes.
  fs::copy_file(kProbe, exe);
  fs::permissions(exe, fs::perms(0755));

  const std::string config = tmp / "config";
  fs::create_directory(config);
  write_file(config + "/mimeapps.list",
             "[Default Applications]\ntext/markdown=other.desktop\n\n"
             "[Added Associations]\ntext/markdown=other.desktop;\nimage/png=viewer.desktop;\n");
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + (tmp / "data"),
                                        "XDG_CONFIG_HOME=" + config};

  const std::string expected =
      "ok " + json_text("Fichiers associés à vorbeline-probe (" + exe + ") : .md, .markdown");
  // Two runs give the same answer, and the list afterwards names the entry once per type, so the
  // second run adds nothing; the extra argument is ignored.
  EXPECT_EQ(run_probe(exe, "associate_files", {"--ignored"}, tmp.path().string(), env), expected);
  EXPECT_EQ(run_probe(exe, "associate_files", {}, tmp.path().string(), env), expected);

  EXPECT_EQ(read_file(tmp / "data/applications/vorbeline-probe.desktop"),
            "[Desktop Entry]\nType=Application\nName=Zelvanto Vorbeline\n"
            "Exec=\"" +
                tmp.path().string() +
                "/Mes outils \\\\$HOME \\\\\"q\\\\\" 100%%/vorbeline-probe\" %f\n"
                "MimeType=text/markdown;text/x-markdown;\n");
  // The default and image/png lines stay. The entry is appended to the existing text/markdown
  // list, and text/x-markdown, absent before, is added at the end of the section.
  EXPECT_EQ(read_file(config + "/mimeapps.list"),
            "[Default Applications]\ntext/markdown=other.desktop\n\n"
            "[Added Associations]\ntext/markdown=other.desktop;vorbeline-probe.desktop;\n"
            "image/png=viewer.desktop;\ntext/x-markdown=vorbeline-probe.desktop;\n");
}

TEST(AssociateFiles, MakesTheFoldersAndTheListWhenMissing) {
  TempFolder tmp;
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + (tmp / "d/e"),
                                        "XDG_CONFIG_HOME=" + (tmp / "c/f")};
  // Neither folder exists beforehand; both are made, and the new list holds only an Added
  // Associations section.
  const std::string printed = run_probe(kProbe, "associate_files", {}, tmp.path().string(), env);
  EXPECT_EQ(printed.substr(0, 3), "ok ");
  EXPECT_TRUE(fs::exists(tmp / "d/e/applications/command_probe.desktop"));
  EXPECT_EQ(read_file(tmp / "c/f/mimeapps.list"),
            "[Added Associations]\ntext/markdown=command_probe.desktop;\n"
            "text/x-markdown=command_probe.desktop;\n");

  // A configuration folder that cannot be made is answered with the system's text.
  write_file(tmp / "blocker", "");
  // blocker/sub lies below a plain file, so making the configuration folder fails with EEXIST,
  // answered as "err" with the system's text.
  const std::string refused =
      run_probe(kProbe, "associate_files", {}, tmp.path().string(),
                {"XDG_DATA_HOME=" + (tmp / "d/e"), "XDG_CONFIG_HOME=" + (tmp / "blocker/sub")});
  EXPECT_EQ(refused, "err " + json_text("File exists (os error 17)"));  // the file is in the way
}

}  // namespace
}  // namespace vb::commands::testing
