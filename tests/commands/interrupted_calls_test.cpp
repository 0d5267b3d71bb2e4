// A signal that interrupts a system call of a save, a read or a removal fails none of them: each
// interrupted call is made again. strace interrupts every other call of the named kinds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "probe_process.hpp"

namespace vb::commands::testing {
namespace {

namespace fs = std::filesystem;

// Builds an strace command line that follows child processes (-f) and discards the trace (-o
// /dev/null). The extra options go before -e. The inject rule fails the 1st, 3rd, 5th and later
// calls of the listed kinds with EINTR.
std::vector<std::string> interrupting(const std::string& calls,
                                      const std::vector<std::string>& more = {}) {
  std::vector<std::string> runner = {"strace", "-f", "-o", "/dev/null"};
  runner.insert(runner.end(), more.begin(), more.end());
  runner.push_back("-e");
  runner.push_back("inject=" + calls + ":error=EINTR:when=1+2");
  return runner;
}

TEST(InterruptedCalls, AreMadeAgain) {
  // Skipped where strace cannot be found.
  if (!have_program("strace")) GTEST_SKIP() << "strace interrupts the calls";
  TempFolder tmp;
  const std::string note = tmp / "note.md";
  const std::string linked = tmp / "linked.md";
  const std::string tree = tmp / "tree";
  struct Case {
    const char* name;
    std::vector<std::string> runner;
    std::string command;
    Json args;
    std::string answer;
  };
  const std::string text(70000, 't');
  const Case cases[] = {
      {"save of a new note", interrupting("fsync,linkat"), "write_text_file",
       Json{{"path", tmp / "new.md"}, {"content", text}}, "ok null"},
      {"save through a new file",
       interrupting("fsync,linkat,renameat,flistxattr,fchown,fchmod,unlinkat"), "write_text_file",
       Json{{"path", note}, {"content", text}}, "ok null"},
      {"save in place", interrupting("fsync,fallocate,ftruncate,pwrite64"), "write_text_file",
       Json{{"path", linked}, {"content", "short"}}, "ok null"},
      {"read", interrupting("read", {"-P", note}), "read_text_file", Json{{"path", note}},
       "ok " + json_text(text)},
      {"removal", interrupting("unlinkat,rmdir,statx"), "delete_path", Json{{"path", tree}},
       "ok null"},
  };
  write_file(note, "old");
  write_file(linked, std::string(1000, 'o'));
  // The hard link gives linked.md a second name. The in-place save of "short" must be seen through
  // same.md, as checked at the end.
  fs::create_hard_link(linked, tmp / "same.md");
  fs::create_directories(tree + "/a/b");
  write_file(tree + "/a/b/n.md", "n");
  write_file(tree + "/m.md", "m");
  for (const Case& c : cases) {
    // Each case runs in its own probe process under strace, and its printed answer is compared as
    // "ok BODY".
    EXPECT_EQ(probe_answer(c.runner, c.command, c.args), c.answer) << c.name;
  }
  // Besides answering ok, every save must leave the full content, and the removal must leave no
  // trace of the tree.
  EXPECT_EQ(read_file(tmp / "new.md"), text);
  EXPECT_EQ(read_file(note), text);
  EXPECT_EQ(read_file(tmp / "same.md"), "short");
  EXPECT_FALSE(fs::exists(tree));
}

}  // namespace
}  // namespace vb::commands::testing
