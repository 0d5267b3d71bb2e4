#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "command_harness.hpp"
#include "platform/file_system.hpp"
#include "platform/save_temp_name.hpp"
#include "probe_process.hpp"
#include "support/folder_fixtures.hpp"
#include "support/test_mount.hpp"

extern char** environ;

namespace vb::commands::testing {
namespace {

namespace fs = std::filesystem;

using test::names_in;

const std::string kNotUtf8 = json_text("stream did not contain valid UTF-8");

TEST(ReadTextFile, AnswersTheWholeTextOrWhyNot) {
  TempFolder tmp;
  fs::create_directory(tmp / "folder");
  std::string long_name = tmp.path().string();
  for (int i = 0; i < 4; ++i) long_name += "/" + std::string(70, 'x');
  fs::create_directories(long_name);
  long_name += "/n.md";
  write_file(long_name, "long");

  struct Case {
    std::string name;  // below the temporary folder; written with `bytes` unless empty
    std::string bytes;
    std::string answer;
    bool ok;
  };
  const Case cases[] = {
      {"empty.md", "", "\"\"", true},
      {"bom.md", "\xEF\xBB\xBFtitre", "\"\xEF\xBB\xBFtitre\"", true},
      {"crlf.md", "a\r\nb\r\n", R"("a\r\nb\r\n")", true},
      {"specials.md", "\"q\" \\ \x01 \x7F é 😀", "\"\\\"q\\\" \\\\ \\u0001 \x7F é 😀\"", true},
      {"utf16.md", std::string("\xFF\xFEh\0i\0", 6), kNotUtf8, false},
      {"latin1.md", "caf\xE9", kNotUtf8, false},
      {"overlong.md", "\xC0\x80", kNotUtf8, false},
      {"surrogate.md", "\xED\xA0\x80", kNotUtf8, false},
      {"beyond.md", "\xF4\x90\x80\x80", kNotUtf8, false},
      {"cut.md", "ok \xE2\x82", kNotUtf8, false},
  };
  for (const auto& c : cases) {
    write_file(tmp / c.name, c.bytes);
    const Answer answer = call_with_path("read_text_file", tmp / c.name);
    EXPECT_EQ(answer.ok, c.ok) << c.name;
    EXPECT_EQ(answer.body, c.answer) << c.name;
  }

  struct Failure {
    std::string path;
    std::string answer;
  };
  const Failure failures[] = {
      {tmp / "folder", json_text("Is a directory (os error 21)")},
      {tmp / "missing.md", json_text("No such file or directory (os error 2)")},
      {tmp / "folder/missing/x.md", json_text("No such file or directory (os error 2)")},
      {"", json_text("No such file or directory (os error 2)")},
      {tmp / "a" + std::string(1, '\0') + "b",
       json_text("strings passed to WinAPI cannot contain NULs")},
  };
  for (const auto& f : failures) {
    const Answer answer = call_with_path("read_text_file", f.path);
    EXPECT_FALSE(answer.ok) << f.path;
    EXPECT_EQ(answer.body, f.answer) << f.path;
  }
  EXPECT_EQ(call_with_path("read_text_file", long_name).body, "\"long\"");
}

TEST(WriteTextFile, CreatesReplacesAndReadsBackUnchanged) {
  TempFolder tmp;
  write_file(tmp / "ten.md", "0123456789");
  fs::create_directory(tmp / "folder");
  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"ten.md", "abc"},  // shorter than before: exactly 3 bytes remain
      {"new.md", "créé\r\n"},
      {"empty.md", ""},
      {"ten.md", ""},
      {"bom.md", "\xEF\xBB\xBF# t"},
      {"tricky \"q\" \\ \x01.md", std::string("nul\0inside\x1F", 12)},
      {std::string(200, 'n') + ".md", "long name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("write_text_file", Json{{"path", tmp / c.name}, {"content", c.content}}).body,
              "null")
        << c.name;
    EXPECT_EQ(read_file(tmp / c.name), c.content) << c.name;
    EXPECT_EQ(call_with_path("read_text_file", tmp / c.name).body, json_text(c.content));
  }
  // No temporary file stays behind.
  for (const auto& name : names_in(tmp.path().string())) EXPECT_NE(name.front(), '.') << name;

  struct Failure {
    std::string path;
    std::string answer;
  };
  const Failure failures[] = {
      {tmp / "folder", json_text("Is a directory (os error 21)")},
      {tmp / "missing/x.md", json_text("No such file or directory (os error 2)")},
      {"", json_text("No such file or directory (os error 2)")},
      {tmp / "x" + std::string(1, '\0'), json_text("strings passed to WinAPI cannot contain NULs")},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(call("write_text_file", Json{{"path", f.path}, {"content", "x"}}).body, f.answer);
  }
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

TEST(WriteTextFile, KeepsPermissionsLinksAndHardLinks) {
  TempFolder tmp;
  write_file(tmp / "mode.md", "old");
  fs::permissions(tmp / "mode.md", fs::perms(0640));
  write_file(tmp / "real.md", "old");
  fs::create_directory(tmp / "links");
  fs::create_symlink(tmp / "real.md", tmp / "links/via-link.md");
  write_file(tmp / "shared.md", "old");
  fs::create_hard_link(tmp / "shared.md", tmp / "also-shared.md");

  const std::pair<std::string, std::string> writes[] = {
      {tmp / "mode.md", "new mode"},
      {tmp / "links/via-link.md", "new through link"},
      {tmp / "shared.md", "new shared"},
  };
  for (const auto& [path, content] : writes) {
    EXPECT_EQ(call("write_text_file", Json{{"path", path}, {"content", content}}).body, "null");
  }
  EXPECT_EQ(fs::status(tmp / "mode.md").permissions(), fs::perms(0640));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tmp / "links/via-link.md")));
  EXPECT_EQ(read_file(tmp / "real.md"), "new through link");
  EXPECT_EQ(read_file(tmp / "also-shared.md"), "new shared");
  EXPECT_EQ(fs::hard_link_count(tmp / "shared.md"), 2u);
  EXPECT_EQ(names_in(tmp / "links"), std::vector<std::string>{"via-link.md"});
}

// Pipes, sockets and devices answer at once, whatever their other end does: nothing may hold
// the window, and a file without end must not fill the memory.
TEST(ReadTextFile, SpecialFilesAnswerAtOnce) {
  TempFolder tmp;
  const std::string lonely = tmp / "lonely.fifo";
  const std::string held = tmp / "held.fifo";
  const std::string fed = tmp / "fed.fifo";
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fed.c_str(), 0600), 0);
  // A writer that stays and sends nothing, and one that stays after sending a few bytes.
  const int held_writer = ::open(held.c_str(), O_RDWR | O_NONBLOCK);
  const int fed_writer = ::open(fed.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held_writer, 0);
  ASSERT_GE(fed_writer, 0);
  ASSERT_EQ(::write(fed_writer, "bonjour", 7), 7);

  const std::string socket_path = tmp / "s.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string would_wait = json_text("Resource temporarily unavailable (os error 11)");
  struct Case {
    std::string path;
    std::string answer;
  };
  const Case cases[] = {
      {lonely, "\"\""},  // no writer: the end at once
      {held, would_wait},
      {fed, would_wait},  // never a part of the text posing as the whole
      {socket_path, json_text("No such device or address (os error 6)")},
      {"/dev/null", "\"\""},
      {"/dev/zero", json_text("file is larger than the read limit")},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(call_with_path("path_exists", c.path).value()) << c.path;
    EXPECT_EQ(call_with_path("read_text_file", c.path).body, c.answer) << c.path;
    // Tells an answer from a wait that never ends; /dev/zero reads up to the bound first, which a
    // sanitizer build on a busy machine takes seconds to do.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.path;
  }
  ::close(held_writer);
  ::close(fed_writer);
  ::close(listener);
}

// What the old file carried stays with the note: an extended attribute, an ACL, the group it had
// in a setgid folder; and a default ACL of the folder adds none the note did not have.
TEST(WriteTextFile, KeepsExtendedAttributesAclsAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files other groups needs root";
  TempFolder tmp;
  const std::string folder = tmp / "shared";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 0, 4321), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  const std::string note = folder + "/n.md";
  const std::string bare = folder + "/bare.md";
  write_file(note, "old");
  write_file(bare, "old");
  ASSERT_EQ(::chown(note.c_str(), 0, 0), 0);  // the folder gave it 4321; the user chose 0
  ASSERT_EQ(::chmod(note.c_str(), 0640), 0);
  if (::setxattr(note.c_str(), "user.origin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "this file system takes no user attributes: " << std::strerror(errno);
  }
  // user::rw-, user:1234:rw-, group::r--, mask::rw-, other::---
  auto acl = [](std::uint16_t other) {
    std::string bytes("\x02\0\0\0", 4);
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
      bytes.append(reinterpret_cast<const char*>(&tag), 2);
      bytes.append(reinterpret_cast<const char*>(&perm), 2);
      bytes.append(reinterpret_cast<const char*>(&id), 4);
    };
    entry(0x01, 6, UINT32_MAX);
    entry(0x02, 6, 1234);
    entry(0x04, 4, UINT32_MAX);
    entry(0x10, 6, UINT32_MAX);
    entry(0x20, other, UINT32_MAX);
    return bytes;
  };
  const std::string access = acl(0);
  if (::setxattr(note.c_str(), "system.posix_acl_access", access.data(), access.size(), 0) != 0 ||
      ::setxattr(folder.c_str(), "system.posix_acl_default", acl(4).data(), acl(4).size(), 0) !=
          0) {
    GTEST_SKIP() << "this file system takes no ACLs: " << std::strerror(errno);
  }
  struct stat before {};
  ASSERT_EQ(::stat(note.c_str(), &before), 0);
  struct stat bare_before {};
  ASSERT_EQ(::stat(bare.c_str(), &bare_before), 0);

  for (const std::string& path : {note, bare}) {
    EXPECT_EQ(call("write_text_file", Json{{"path", path}, {"content", "new"}}).body, "null");
    EXPECT_EQ(read_file(path), "new");
  }
  struct stat after {};
  ASSERT_EQ(::stat(note.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
  EXPECT_EQ(after.st_gid, 0u);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  char value[64] = {};
  EXPECT_EQ(::getxattr(note.c_str(), "user.origin", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  std::string acl_after(64, '\0');
  const ssize_t acl_size =
      ::getxattr(note.c_str(), "system.posix_acl_access", acl_after.data(), acl_after.size());
  ASSERT_GT(acl_size, 0);
  acl_after.resize(static_cast<std::size_t>(acl_size));
  EXPECT_EQ(acl_after, access);

  struct stat bare_after {};
  ASSERT_EQ(::stat(bare.c_str(), &bare_after), 0);
  EXPECT_EQ(bare_after.st_mode & 07777, bare_before.st_mode & 07777);
  EXPECT_EQ(::getxattr(bare.c_str(), "system.posix_acl_access", nullptr, 0), -1);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"bare.md", "n.md"}));
}

// A save killed while it writes leaves the note as it was and nothing beside it.
TEST(WriteTextFile, ACrashWhileWritingLeavesNothingBehind) {
  TempFolder tmp;
  const std::string note = tmp / "n.md";
  write_file(note, "old");
  const std::size_t size = std::size_t{96} << 20;
  std::vector<std::string> env_texts = {"VB_PROBE_COMMAND=write_text_file",
                                        "VB_PROBE_ARGS=" + Json{{"path", note}}.dump(),
                                        "VB_PROBE_CONTENT_BYTES=" + std::to_string(size)};
  for (char** e = environ; *e; ++e) env_texts.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : env_texts) env.push_back(e.data());
  env.push_back(nullptr);
  std::string probe = VB_BINARY_DIR "/tests/commands/command_probe";
  char* argv[] = {probe.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, probe.c_str(), nullptr, nullptr, argv, env.data()), 0);

  // Killed halfway through writing the new text, or let finish where it is too quick to catch or
  // written in one go.
  // Until the text is all written nothing may appear beside the note; only then does the whole
  // file take a name of its own for a moment, to be renamed over the note.
  const auto written = [child]() -> std::optional<std::uint64_t> {
    std::ifstream io("/proc/" + std::to_string(child) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
      if (key == "wchar:") return value;
    }
    return std::nullopt;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool seen_while_writing = false;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    // The listing first: a byte count short of the whole afterwards means the text was not all
    // written when the listing was taken.
    const bool beside = names_in(tmp.path().string()).size() > 1;
    const auto so_far = written();
    if (!so_far) continue;  // the process ended between the two looks
    const bool writing = *so_far < size;
    seen_while_writing = beside && writing;
    if (seen_while_writing || (writing && *so_far >= size / 2) ||
        std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(seen_while_writing);
  EXPECT_EQ(names_in(tmp.path().string()), std::vector<std::string>{"n.md"});
  // Whole in either form: the old note, or every byte of the new one.
  const auto kept = fs::file_size(note);
  if (kept == size) {
    std::string after(size, '\0');
    std::ifstream(note, std::ios::binary).read(after.data(), static_cast<std::streamsize>(size));
    EXPECT_TRUE(after == std::string(size, 'n'));
  } else {
    EXPECT_EQ(read_file(note), "old");
  }
}

// What a save stopped halfway left beside its note goes with the next save of that note: a plain
// file named for the note with its own inode number, as only a save names it. A user's file that
// merely looks like one, a copy of one, a file another save still holds, links, pipes and the
// files of other notes stay; a leftover's other hard link keeps its text.
TEST(WriteTextFile, ASaveRemovesOnlyWhatAnEarlierSaveOfItsNoteLeft) {
  TempFolder tmp;
  const std::string folder = tmp.path().string();
  // A file holding `text` under the temporary name of `note` that bears its own number.
  auto leave = [&](const std::string& note, const std::string& text) {
    write_file(tmp / "staged", text);
    struct stat st {};
    EXPECT_EQ(::stat((tmp / "staged").c_str(), &st), 0);
    const std::string name = platform::save_temp_name(note, st.st_ino);
    fs::rename(tmp / "staged", tmp / name);
    return name;
  };
  write_file(tmp / "n.md", "old");
  const std::string crashed = leave("n.md", "left by a crash");
  const std::string linked = leave("n.md", "left, and linked");
  fs::create_hard_link(tmp / linked, tmp / "kept.md");
  const std::string busy_name = leave("n.md", "being written");
  const std::string other_note = leave("m.md", "another note's");
  const std::string look_alike = platform::save_temp_name("n.md", 0x0123456789abcdefu);
  write_file(tmp / look_alike, "the user's own");
  const std::string copy = platform::save_temp_name("n.md", 0x0123456789abcdeeu);
  fs::copy_file(tmp / crashed, tmp / copy);
  write_file(tmp / "target.md", "target");
  const std::string link = platform::save_temp_name("n.md", 4);
  fs::create_symlink(tmp / "target.md", tmp / link);
  const std::string fifo = leave("n.md", "");
  fs::remove(tmp / fifo);
  ASSERT_EQ(::mkfifo((tmp / fifo).c_str(), 0600), 0);
  // Held as the save writing it holds it.
  const int busy = ::open((tmp / busy_name).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  EXPECT_EQ(call("write_text_file", Json{{"path", tmp / "n.md"}, {"content", "new"}}).body, "null");
  ::close(busy);
  EXPECT_EQ(read_file(tmp / "n.md"), "new");
  std::vector<std::string> expected = {"n.md",     "kept.md", "target.md", busy_name, other_note,
                                       look_alike, copy,      link,        fifo};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder), expected);
  EXPECT_EQ(read_file(tmp / busy_name), "being written");
  EXPECT_EQ(read_file(tmp / look_alike), "the user's own");
  EXPECT_EQ(read_file(tmp / copy), "left by a crash");
  EXPECT_EQ(read_file(tmp / "kept.md"), "left, and linked");
  EXPECT_EQ(read_file(tmp / "target.md"), "target");
}

TEST(WriteTextFile, APipeWithoutReaderFailsInsteadOfHanging) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(call("write_text_file", Json{{"path", tmp / "pipe"}, {"content", "x"}}).body,
            json_text("No such device or address (os error 6)"));
}

TEST(WriteTextFile, AFolderThatTakesNoNewFileIsWrittenInPlace) {
  TempFolder tmp;
  const std::string folder = tmp / "locked";
  fs::create_directory(folder);
  write_file(folder + "/note.md", "old");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    ::close(fd);
    GTEST_SKIP() << "this file system has no immutable flag to stop new files in a folder";
  }
  const Answer answer =
      call("write_text_file", Json{{"path", folder + "/note.md"}, {"content", "new"}});
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(answer.body, "null");
  EXPECT_EQ(read_file(folder + "/note.md"), "new");
}

// A small file system that fills up: the save fails and the old note stays whole, for a note
// written the usual way and for one large enough to go past the page cache; a new note that does
// not fit leaves no file at all.
TEST(WriteTextFile, AFullDiskLeavesTheOldNoteIntact) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  struct Case {
    const char* size_option;
    std::size_t new_size;
    bool existing;
  };
  for (const Case& c :
       {Case{"size=64k", 100000, true}, Case{"size=8m", (std::size_t{20} << 20) + 5, true},
        Case{"size=64k", 100000, false}, Case{"size=8m", (std::size_t{20} << 20) + 5, false}}) {
    TempFolder tmp;
    const std::string mount_point = tmp / "small";
    fs::create_directory(mount_point);
    test::Mount disk("tmpfs", mount_point, "tmpfs", 0, c.size_option);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    const std::string note = mount_point + "/note.md";
    const std::string old_content(20000, 'o');
    if (c.existing) {
      EXPECT_EQ(call("write_text_file", Json{{"path", note}, {"content", old_content}}).body,
                "null");
    }

    const Answer answer =
        call("write_text_file", Json{{"path", note}, {"content", std::string(c.new_size, 'n')}});
    const std::string after = read_file(note);
    const auto left = names_in(mount_point);

    EXPECT_FALSE(answer.ok) << c.new_size;
    EXPECT_EQ(answer.body, json_text("No space left on device (os error 28)"));
    if (c.existing) {
      EXPECT_EQ(after, old_content);
      EXPECT_EQ(left, std::vector<std::string>{"note.md"});
    } else {
      EXPECT_EQ(left, std::vector<std::string>{}) << c.new_size;
    }
  }
}

// Where a save cannot put a new file in the note's place, it writes the note in place: a
// hard-linked note, a folder that takes no new file, an owner or an attribute a new file cannot
// have. On a full disk each fails before the old text is cut, or puts it back: the note stays
// whole, and nothing stays beside it.
TEST(WriteTextFile, AnInPlaceSaveOnAFullDiskLeavesTheNoteWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs and other owners need root";
  constexpr uid_t kNobody = 65534;
  const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups", "--"};
  // The xattr of a file capability (CAP_NET_RAW), which only a privileged save could set again.
  const std::string capability =
      std::string("\x00\x00\x00\x02\x00\x20\x00\x00", 8) + std::string(12, '\0');
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t note_owner;
    mode_t note_mode;
    bool hard_link;
    bool capability;
    std::vector<std::string> runner;
  };
  const std::vector<std::string> no_reserve = {
      "strace", "-f", "-o", "/dev/null", "-e", "inject=fallocate:error=EOPNOTSUPP"};
  const Case cases[] = {
      {"hard-linked", 0755, 0, 0644, true, false, {}},
      {"hard-linked, no room set aside", 0755, 0, 0644, true, false, no_reserve},
      {"folder takes no new file", 0755, kNobody, 0644, false, false, as_nobody},
      {"owner cannot be carried", 0777, 0, 0666, false, false, as_nobody},
      {"attribute cannot be carried", 0777, kNobody, 0644, false, true, as_nobody},
  };
  const std::string old_text(18000, 'o');
  for (const Case& c : cases) {
    if (!c.runner.empty() && !have_program(c.runner.front())) {
      ADD_FAILURE() << c.name << ": " << c.runner.front() << " is needed";
      continue;
    }
    TempFolder tmp;
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::create_directory(tmp / "small");
    test::Mount disk("tmpfs", tmp / "small", "tmpfs", 0, "size=512k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    const std::string folder = tmp / "small/notes";
    const std::string note = folder + "/note.md";
    fs::create_directory(folder);
    write_file(note, old_text);
    ASSERT_EQ(::chown(note.c_str(), c.note_owner, c.note_owner), 0);
    ASSERT_EQ(::chmod(note.c_str(), c.note_mode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    std::vector<std::string> names = {"note.md"};
    if (c.hard_link) {
      fs::create_hard_link(note, folder + "/same.md");
      names.push_back("same.md");
    }
    if (c.capability) {
      ASSERT_EQ(
          ::setxattr(note.c_str(), "security.capability", capability.data(), capability.size(), 0),
          0)
          << std::strerror(errno);
    }
    test::fill_disk(tmp / "small/fill");

    EXPECT_EQ(probe_answer(c.runner, "write_text_file", Json{{"path", note}}, 400000),
              "err " + json_text("No space left on device (os error 28)"))
        << c.name;
    EXPECT_TRUE(read_file(note) == old_text) << c.name << ": " << fs::file_size(note) << " bytes";
    EXPECT_EQ(names_in(folder), names) << c.name;
  }
}

// Large notes take another road to the disk: every byte arrives, at every kind of end.
TEST(WriteTextFile, LargeNotesArriveWhole) {
  TempFolder tmp;
  const std::string note = tmp / "large.md";
  for (const std::size_t size :
       {std::size_t{16} << 20, (std::size_t{16} << 20) + 4095, (std::size_t{24} << 20) + 1}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    EXPECT_EQ(call("write_text_file", Json{{"path", note}, {"content", content}}).body, "null");
    EXPECT_TRUE(read_file(note) == content) << size;
  }
}

}  // namespace
}  // namespace vb::commands::testing
