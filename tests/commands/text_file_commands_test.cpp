#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "command_harness.hpp"

namespace vb::commands::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
// written the usual way and for one large enough to go past the page cache.
TEST(WriteTextFile, AFullDiskLeavesTheOldNoteIntact) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  struct Case {
    const char* size_option;
    std::size_t new_size;
  };
  for (const Case& c : {Case{"size=64k", 100000}, Case{"size=8m", (std::size_t{20} << 20) + 5}}) {
    TempFolder tmp;
    const std::string mount_point = tmp / "small";
    fs::create_directory(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, c.size_option) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const std::string note = mount_point + "/note.md";
    const std::string old_content(20000, 'o');
    EXPECT_EQ(call("write_text_file", Json{{"path", note}, {"content", old_content}}).body, "null");

    const Answer answer =
        call("write_text_file", Json{{"path", note}, {"content", std::string(c.new_size, 'n')}});
    const std::string after = read_file(note);
    const auto left = names_in(mount_point);
    ::umount(mount_point.c_str());

    EXPECT_FALSE(answer.ok) << c.new_size;
    EXPECT_EQ(answer.body, json_text("No space left on device (os error 28)"));
    EXPECT_EQ(after, old_content);
    EXPECT_EQ(left, std::vector<std::string>{"note.md"});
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
