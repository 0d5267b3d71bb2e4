#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "command_harness.hpp"
#include "probe_process.hpp"
#include "support/folder_fixtures.hpp"
#include "support/test_mount.hpp"

namespace vb::commands::testing {
namespace {

namespace fs = std::filesystem;

bool is_link(const std::string& path) {
  return fs::is_symlink(fs::symlink_status(path));
}

// A path of well over 260 characters below `root`, made of several long folder names.
std::string long_path_below(const std::string& root) {
  std::string path = root;
  for (int i = 0; i < 4; ++i) path += "/" + std::string(80, static_cast<char>('a' + i));
  return path;
}

// The immutable flag stops even root from removing or adding entries; not every file system
// has it.
bool set_immutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A folder, a file and links of every kind to test against.
class PathCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(tmp / "dir");
    write_file(tmp / "dir/inner.md", "inner");
    write_file(tmp / "file.md", "file");
    fs::create_directory_symlink(tmp / "dir", tmp / "link_dir");
    fs::create_symlink(tmp / "file.md", tmp / "link_file");
    fs::create_symlink(tmp / "missing", tmp / "dangling");
  }
  TempFolder tmp;
};

TEST_F(PathCommands, ExistenceTestsFollowLinks) {
  const std::string long_dir = long_path_below(tmp.path().string());
  fs::create_directories(long_dir);
  struct Case {
    std::string path;
    bool dir_exists;
    bool path_exists;
  };
  const Case cases[] = {
      {tmp / "dir", true, true},
      {tmp / "dir/", true, true},
      {tmp / "file.md", false, true},
      {tmp / "link_dir", true, true},
      {tmp / "link_file", false, true},
      {tmp / "dangling", false, false},
      {tmp / "missing", false, false},
      {tmp / "file.md/x", false, false},
      {"", false, false},
      {tmp / "dir" + std::string(1, '\0') + "x", false, false},
      {long_dir, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_with_path("dir_exists", c.path).body, c.dir_exists ? "true" : "false") << c.path;
    EXPECT_EQ(call_with_path("path_exists", c.path).body, c.path_exists ? "true" : "false")
        << c.path;
  }
}

TEST_F(PathCommands, MkdirCreatesMissingFoldersAndRefusesWhatIsInTheWay) {
  struct Case {
    std::string path;
    std::string answer;       // JSON text
    std::string then_folder;  // a folder that must exist afterwards, if any
  };
  const Case cases[] = {
      {"", "null", ""},
      {"/", "null", ""},
      {tmp / "dir", "null", tmp / "dir"},
      {tmp / "link_dir", "null", ""},
      {tmp / "new", "null", tmp / "new"},
      {tmp / "dir/two/three/", "null", tmp / "dir/two/three"},
      {long_path_below(tmp / "long"), "null", long_path_below(tmp / "long")},
      {tmp / "file.md", json_text("File exists (os error 17)"), ""},
      {tmp / "dangling", json_text("File exists (os error 17)"), ""},
      // Below a file: the file is in the way, as the Windows side says.
      {tmp / "file.md/a/b", json_text("File exists (os error 17)"), ""},
      {tmp / "nul" + std::string(1, '\0'),
       json_text("strings passed to WinAPI cannot contain NULs"), ""},
  };
  for (const auto& c : cases) {
    const Answer answer = call_with_path("mkdir", c.path);
    EXPECT_EQ(answer.ok, c.answer == "null") << c.path;
    EXPECT_EQ(answer.body, c.answer) << c.path;
    if (!c.then_folder.empty()) {
      EXPECT_TRUE(fs::is_directory(c.then_folder)) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(tmp / "missing"));  // the dangling link's target was not made
  EXPECT_FALSE(fs::exists(tmp / "nul"));
}

TEST_F(PathCommands, MkdirOfARelativePathResolvesAgainstTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  fs::create_directory("first");
  const Answer answer = call_with_path("mkdir", "first/second/third");
  fs::current_path(before);
  EXPECT_EQ(answer.body, "null");
  EXPECT_TRUE(fs::is_directory(tmp / "first/second/third"));
}

TEST_F(PathCommands, DeleteRemovesTreesAndLinksButNeverWhatLinksLeadTo) {
  // A tree with hidden, read-only and nested entries, and links out of it.
  fs::create_directories(tmp / "outside/keep");
  write_file(tmp / "outside/keep/note.md", "keep");
  const std::string tree = tmp / "tree";
  fs::create_directories(tree + "/a/b/c");
  write_file(tree + "/.hidden", "h");
  write_file(tree + "/a/read-only.md", "r");
  fs::permissions(tree + "/a/read-only.md", fs::perms::owner_read);
  write_file(tree + "/a/b/c/deep.md", "d");
  fs::permissions(tree + "/a/b", fs::perms::owner_read | fs::perms::owner_exec);
  fs::create_directory_symlink(tmp / "outside", tree + "/a/to_outside");
  fs::create_symlink(tmp / "outside/keep/note.md", tree + "/to_note");
  std::string deep = tree;
  for (int i = 0; i < 60; ++i) {
    deep += "/d";
    fs::create_directory(deep);
  }

  EXPECT_EQ(call_with_path("delete_path", tree).body, "null");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_file(tmp / "outside/keep/note.md"), "keep");

  struct Case {
    std::string path;
    std::string gone;   // what the call removes
    std::string stays;  // what it must leave
  };
  const Case cases[] = {
      {tmp / "link_dir", tmp / "link_dir", tmp / "dir/inner.md"},
      {tmp / "link_file", tmp / "link_file", tmp / "file.md"},
      {tmp / "dangling", "", tmp / "dangling"},
      {tmp / "missing", "", tmp / "file.md"},
      {"", "", tmp / "file.md"},
      {tmp / "file.md" + std::string(1, '\0'), "", tmp / "file.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_with_path("delete_path", c.path).body, "null") << c.path;
    if (!c.gone.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.gone))) << c.path;
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(c.stays))) << c.path;
  }
  EXPECT_TRUE(is_link(tmp / "dangling"));
}

// A path ending in "." or ".." removes the folder the system names for it, links followed as the
// system follows them; one that names no folder removes nothing, and one that leaves no name
// (the current folder or above) is refused before anything in it is removed.
TEST_F(PathCommands, DeleteWithTrailingDotsRemovesWhatTheSystemNamesOrNothing) {
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  struct Case {
    std::string path;
    std::string answer;
    std::string gone;  // the entry of the temporary folder that must be gone, if any
  };
  const Case cases[] = {
      {"t1/.", "null", "t1"},
      {"t2/./", "null", "t2"},
      {"t3/sub/..", "null", "t3"},
      {"t4/missing/..", "null", ""},
      {"file.md/.", "null", ""},
      // "t5/to_far/.." is the parent of the link's target, "t5/to_far/." the target itself.
      {"t5/to_far/..", "null", "far"},
      {"t5/to_far/.", "null", "far/away"},
      {".", json_text("Invalid argument (os error 22)"), ""},
      {"t5/..", json_text("Invalid argument (os error 22)"), ""},
      {"t5/to_far/../../..", json_text("Invalid argument (os error 22)"), ""},
      {"/..", json_text("Device or resource busy (os error 16)"), ""},
  };
  const std::vector<std::string> folders = {"t1", "t2", "t3", "t4", "t5", "far", "far/away"};
  for (const Case& c : cases) {
    for (const std::string& name : folders) {
      fs::create_directories(tmp / (name + "/sub"));
      write_file(tmp / (name + "/sub/n.md"), "n");
    }
    if (!fs::exists(fs::symlink_status(tmp / "t5/to_far"))) {
      fs::create_directory_symlink(tmp / "far/away", tmp / "t5/to_far");
    }
    write_file(tmp / "file.md", "file");
    const Answer answer = call_with_path("delete_path", c.path);
    EXPECT_EQ(answer.body, c.answer) << c.path;
    for (const std::string& name : folders) {
      const bool gone = !c.gone.empty() && (name == c.gone || name.starts_with(c.gone + "/"));
      EXPECT_EQ(fs::exists(tmp / name), !gone) << c.path << " " << name;
      if (!gone) {
        EXPECT_EQ(read_file(tmp / (name + "/sub/n.md")), "n") << c.path << " " << name;
      }
    }
    EXPECT_TRUE(fs::exists(fs::symlink_status(tmp / "t5/to_far"))) << c.path;
    EXPECT_EQ(read_file(tmp / "file.md"), "file") << c.path;
  }
  fs::current_path(before);
}

// A mount point cannot be removed, and the removal never enters one: a file system mounted at
// the top or anywhere inside the tree (a tmpfs, or a bind mount of a folder of this very file
// system) is left whole with everything in it, and the answer says why.
TEST_F(PathCommands, DeleteNeverEntersAMountedFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  struct Case {
    const char* name;
    std::string mount_at;  // below the tree
    bool bind;
  };
  const Case cases[] = {
      {"tmpfs at the top", "", false},
      {"bind mount at the top", "", true},
      {"tmpfs inside", "/sub/deeper/mnt", false},
      {"bind mount inside", "/sub/deeper/mnt", true},
  };
  for (const Case& c : cases) {
    const std::string tree = tmp / "tree";
    const std::string outside = tmp / "outside";
    fs::create_directories(tree + "/sub/deeper/mnt");
    fs::create_directories(outside);
    write_file(outside + "/precious.md", "precious");
    write_file(tree + "/sub/deeper/first.md", "first");
    const std::string target = tree + c.mount_at;
    {
      test::Mount mount(c.bind ? outside : "tmpfs", target, c.bind ? nullptr : "tmpfs",
                        c.bind ? MS_BIND : 0, c.bind ? nullptr : "size=64k");
      if (!mount.mounted()) GTEST_SKIP() << "cannot mount here: " << mount.error();
      if (!c.bind) write_file(target + "/precious.md", "precious");

      const std::string busy = json_text("Device or resource busy (os error 16)");
      EXPECT_EQ(call_with_path("delete_path", tree).body, busy) << c.name;
      // Where the system cannot open a folder and refuse a mount in one call, the removal asks
      // what each folder is first.
      if (have_program("strace")) {
        EXPECT_EQ(
            probe_answer({"strace", "-f", "-o", "/dev/null", "-e", "inject=openat2:error=ENOSYS"},
                         "delete_path", Json{{"path", tree}}),
            "err " + busy)
            << c.name;
      }
      EXPECT_EQ(read_file(target + "/precious.md"), "precious") << c.name;
      EXPECT_EQ(read_file(outside + "/precious.md"), "precious") << c.name;
    }
    fs::remove_all(tree);
    fs::remove_all(outside);
  }
}

// Trees of any depth are removed under a usual limit of open files, one descriptor per folder
// being far too many.
TEST_F(PathCommands, DeleteOfADeepTreeNeedsFewDescriptors) {
  if (!have_program("prlimit")) GTEST_SKIP() << "prlimit sets the limit of open files";
  const std::string tree = tmp / "deep";
  ASSERT_TRUE(test::make_deep_tree(tree, 10000));
  EXPECT_EQ(probe_answer({"prlimit", "--nofile=1024", "--"}, "delete_path", Json{{"path", tree}}),
            "ok null");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

// From a current folder deeper than the system's path limit, every command takes relative paths.
TEST_F(PathCommands, RelativePathsWorkFromACurrentFolderDeeperThanThePathLimit) {
  const int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  const std::string level(200, 'd');
  std::size_t depth = tmp.path().string().size();
  while (depth <= 2 * PATH_MAX) {
    ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(level.c_str()), 0);
    depth += level.size() + 1;
  }
  write_file("old.md", "old");
  const std::pair<std::string, Json> steps[] = {
      {"write_text_file", Json{{"path", "n.md"}, {"content", "new"}}},
      {"write_text_file", Json{{"path", "old.md"}, {"content", "replaced"}}},
      {"mkdir", Json{{"path", "a/b"}}},
      {"rename_path", Json{{"oldPath", "n.md"}, {"newPath", "a/b/m.md"}}},
      {"delete_path", Json{{"path", "a/."}}},
  };
  std::vector<std::string> answers;
  for (const auto& [command, args] : steps) answers.push_back(call(command, args).body);
  const std::string read = call_with_path("read_text_file", "old.md").body;
  const std::string exists = call_with_path("path_exists", "a").body;
  ASSERT_EQ(::fchdir(saved), 0);
  ::close(saved);
  // The tree itself goes through the command too: its removal builds no path either.
  EXPECT_EQ(call_with_path("delete_path", tmp / level).body, "null");

  for (const std::string& answer : answers) EXPECT_EQ(answer, "null");
  EXPECT_EQ(read, json_text("replaced"));
  EXPECT_EQ(exists, "false");
}

TEST_F(PathCommands, DeleteOfALinkWithATrailingSlashRemovesOnlyTheLink) {
  EXPECT_EQ(call_with_path("delete_path", tmp / "link_dir/").body, "null");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link_dir")));
  EXPECT_EQ(read_file(tmp / "dir/inner.md"), "inner");
}

TEST_F(PathCommands, DeleteOfAFileAndAFailureInsideATree) {
  EXPECT_EQ(call_with_path("delete_path", tmp / "file.md").body, "null");
  EXPECT_FALSE(fs::exists(tmp / "file.md"));

  const std::string tree = tmp / "stuck";
  fs::create_directories(tree + "/sub");
  write_file(tree + "/sub/locked.md", "x");
  if (!set_immutable(tree + "/sub/locked.md", true)) {
    GTEST_SKIP() << "this file system has no immutable flag to make a removal fail";
  }
  const Answer answer = call_with_path("delete_path", tree);
  set_immutable(tree + "/sub/locked.md", false);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.body, json_text("Operation not permitted (os error 1)"));
  EXPECT_TRUE(fs::exists(tree + "/sub/locked.md"));
}

TEST_F(PathCommands, RenameMovesReplacesAndCreatesTheNewParent) {
  write_file(tmp / "old.md", "old");
  write_file(tmp / "target.md", "target");
  fs::create_directories(tmp / "full/x");
  fs::create_directory(tmp / "empty");
  const bool other_volume = fs::is_directory("/dev/shm");

  struct Case {
    std::string from;
    std::string to;
    std::string answer;
  };
  std::vector<Case> cases = {
      {tmp / "old.md", tmp / "target.md", "null"},
      {tmp / "target.md", tmp / "made/two/moved.md", "null"},
      {tmp / "absent.md", tmp / "made2/level/x.md",
       json_text("No such file or directory (os error 2)")},
      {tmp / "dir", tmp / "full", json_text("Directory not empty (os error 39)")},
      {tmp / "file.md", tmp / "empty", json_text("Is a directory (os error 21)")},
      {tmp / "file.md", tmp / "link_file/below.md", json_text("File exists (os error 17)")},
      {tmp / "file.md", tmp / "x" + std::string(1, '\0'),
       json_text("strings passed to WinAPI cannot contain NULs")},
      {long_path_below(tmp / "dir"), long_path_below(tmp / "long2"),
       json_text("No such file or directory (os error 2)")},
  };
  if (other_volume) {
    cases.push_back({tmp / "file.md", "/dev/shm/vb-rename-" + std::to_string(::getpid()),
                     json_text("Invalid cross-device link (os error 18)")});
  }
  for (const auto& c : cases) {
    const Answer answer = call("rename_path", Json{{"oldPath", c.from}, {"newPath", c.to}});
    EXPECT_EQ(answer.body, c.answer) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(read_file(tmp / "made/two/moved.md"), "old");
  EXPECT_FALSE(fs::exists(tmp / "old.md"));
  EXPECT_TRUE(fs::is_directory(tmp / "made2/level"));  // created before the failure, and kept
  EXPECT_TRUE(fs::is_directory(
      long_path_below(tmp / "long2").substr(0, long_path_below(tmp / "long2").rfind('/'))));
  EXPECT_EQ(read_file(tmp / "file.md"), "file");
}

TEST_F(PathCommands, RenameToABareNameMovesIntoTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::create_directory(tmp / "cwd");
  fs::current_path(tmp / "cwd");
  const Answer answer =
      call("rename_path", Json{{"oldPath", tmp / "file.md"}, {"newPath", "n.md"}});
  fs::current_path(before);
  EXPECT_EQ(answer.body, "null");
  EXPECT_EQ(read_file(tmp / "cwd/n.md"), "file");
  EXPECT_EQ(fs::directory_entry(tmp / "cwd").exists(), true);
}

}  // namespace
}  // namespace vb::commands::testing
