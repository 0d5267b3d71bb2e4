/*
 * Tests the platform layer's file and process helpers, mostly against tables of inputs and
 * expected outputs: error text, parent paths, the names of save temporary files, size-limited
 * reads, trailing-dot resolution, file names, and the process's arguments, executable and
 * environment. Where the systems differ, preprocessor branches give each its own expectations, and
 * POSIX-only helpers are tested only there. The file made for the read test is named with the
 * process id and removed at the end of that test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/save_temp_name.hpp"

#if defined(_WIN32)
#include <windows.h>

#include "platform/win32/wide_text.hpp"
#else
#include "platform/posix/removal_path.hpp"
#endif

namespace vb::platform {
namespace {

TEST(OsErrorText, IsTheSystemMessageWithTheCode) {
#if defined(_WIN32)
  GTEST_SKIP() << "the codes mean other errors on Windows; Win32ErrorText checks its texts";
#endif
  // The system's message for the code comes first, with the code appended as "(os error N)".
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

TEST(ParentPath, DropsTheLastComponent) {
  // Trailing and repeated slashes are ignored; a root alone has no parent, and a single relative
  // name has the empty parent.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"},   {"/", std::nullopt}, {"//", std::nullopt},
      {"a", ""},      {"a/b", "a"},    {"a//b", "a"}, {"./a", "."},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(parent_path(path), parent) << path;
}

TEST(SaveTempName, IsHiddenTiedToTheNoteAndGivesItsNumberBack) {
  // A dot, the note's name, .zvsave-, the number as 16 lower-case hex digits, then .tmp.
  EXPECT_EQ(save_temp_name("n.md", 0x0123456789abcdefu), ".n.md.zvsave-0123456789abcdef.tmp");
  // A long name keeps its first 64 bytes, never half a character.
  const std::string long_name = std::string(63, 'a') + "\xC3\xA9" + "b.md";
  // The 64-byte limit falls in the middle of the two-byte character after 63 'a', so that whole
  // character is dropped; save_temp_number still matches the shortened name against the full note
  // name.
  const std::string long_temp = save_temp_name(long_name, 1);
  EXPECT_EQ(long_temp, "." + std::string(63, 'a') + ".zvsave-0000000000000001.tmp");
  EXPECT_EQ(save_temp_number(long_temp, long_name), 1u);

  struct Case {
    std::string name;
    bool recognised;
  };
  // Recognition is strict: an upper-case hex digit, only 15 digits, no leading dot, or anything
  // after .tmp each reject the name.
  const Case cases[] = {
      {save_temp_name("n.md", 42), true},
      {save_temp_name("", 42), true},
      {".n.md.zvsave-0123456789abcdeF.tmp", false},
      {".n.md.zvsave-0123456789abcde.tmp", false},
      {"n.md.zvsave-0123456789abcdef.tmp", false},
      {".n.md.zvsave-0123456789abcdef.tmp.md", false},
      {".n.md.swp", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_save_temp_name(c.name), c.recognised) << c.name;
  // The number comes back only for a name made for the same note, and all 64 bits survive the
  // round trip.
  EXPECT_EQ(save_temp_number(save_temp_name("n.md", 0xfedcba9876543210u), "n.md"),
            0xfedcba9876543210u);
  EXPECT_EQ(save_temp_number(save_temp_name("n.md", 7), "m.md"), std::nullopt);
  // A plain note name is no temporary name, even for its own note.
  EXPECT_EQ(save_temp_number("n.md", "n.md"), std::nullopt);
}

TEST(ReadWholeFile, StopsWithAClearErrorPastItsLimit) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vb-limit-" + std::to_string(::getpid())))
          .string();
  // The file holds exactly 1000 bytes.
  std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
  struct Case {
    std::string path;
    std::uint64_t limit;
    bool ok;
  };
  // A limit equal to the size reads the file, one byte less fails, and kNoReadLimit lifts the
  // limit.
  std::vector<Case> cases = {{path, 1000, true}, {path, 999, false}, {path, kNoReadLimit, true}};
#if !defined(_WIN32)
  // /dev/zero never ends, so only the limit stops the read; /dev/null is empty and reads even with
  // limit 0.
  cases.push_back({"/dev/zero", 1 << 20, false});  // a device without end
  cases.push_back({"/dev/null", 0, true});
#endif
  for (const Case& c : cases) {
    auto read = read_whole_file(c.path, c.limit);
    EXPECT_EQ(read.has_value(), c.ok) << c.path << " " << c.limit;
    if (!read) {
      // Every failure in this table comes from the limit, reported with the fixed kReadLimitPassed
      // text.
      EXPECT_EQ(read.error(), kReadLimitPassed);
    }
  }
  std::remove(path.c_str());
}

#if !defined(_WIN32)
// What the system resolves trailing dots to when no link is on the way; the removal itself asks
// the system (tests/commands).
TEST(TrailingDotsByName, TakesThemAwayOrSaysNothingIsLeft) {
  struct Case {
    std::string path;
    std::string target;  // the error text when it fails
    bool ok;
  };
  // Failures are compared by their system text: EINVAL where the dots leave nothing to name or
  // climb above the start, EBUSY where they come back to the root.
  const std::string invalid = os_error_text(EINVAL);
  const std::string busy = os_error_text(EBUSY);
  // Only trailing . and .. are resolved, each .. dropping one earlier name, and repeated slashes
  // between them are skipped; dots inside the path stay as they are.
  const Case cases[] = {
      {"dir", "dir", true},
      {"dir/", "dir/", true},  // unchanged: "link/" still names the link
      {"a/./b", "a/./b", true},
      {"a/../b", "a/../b", true},
      {"dir/.", "dir", true},
      {"dir/./", "dir", true},
      {"dir//.//.", "dir", true},
      {"a/dir/sub/..", "a/dir", true},
      {"/x/a/b/../..", "/x", true},
      {"a/b/../../..", invalid, false},
      {".", invalid, false},
      {"./", invalid, false},
      {"dir/..", invalid, false},
      {"/.", busy, false},
      {"/x/..", busy, false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    auto got = posix::trailing_dots_by_name(c.path);
    ASSERT_EQ(got.has_value(), c.ok) << c.path;
    // On success the resolved path is compared, on failure the error text, both against the case's
    // target.
    EXPECT_EQ(got ? *got : got.error(), c.target) << c.path;
  }
}
#endif

TEST(FileNameOf, TakesThePartAfterTheLastSlash) {
  EXPECT_EQ(file_name_of("zelvanto"), "zelvanto");
#if defined(_WIN32)
  // The system's separator is the backslash.
  EXPECT_EQ(file_name_of("C:\\a\\b.exe"), "b.exe");
  // The forward slash is no separator on Windows, so the whole text comes back.
  EXPECT_EQ(file_name_of("/opt/app/zelvanto"), "/opt/app/zelvanto");
#else
  EXPECT_EQ(file_name_of("/opt/app/zelvanto"), "zelvanto");
  // The backslash is no separator here, so the whole text comes back.
  EXPECT_EQ(file_name_of("C:\\a\\b.exe"), "C:\\a\\b.exe");
#endif
}

TEST(Process, KnowsItsArgumentsAndExecutable) {
  auto args = process_args();
  ASSERT_TRUE(args.has_value());
  // The argument list holds at least the program's own entry.
  ASSERT_FALSE(args->empty());
  auto exe = executable_path();
  ASSERT_TRUE(exe.has_value());
#if defined(_WIN32)
  // The executable's name is the name of this test program.
  EXPECT_EQ(file_name_of(*exe), "platform_tests.exe");
#else
  EXPECT_EQ(file_name_of(*exe), "platform_tests");
#endif
}

TEST(Process, ReadsItsEnvironmentAsUtf8) {
  const std::string name = "VB_PLATFORM_TEST_VARIABLE";
  const std::string long_value(1000, 'x');  // past a first guess of the value's size
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"plain", "plain"},
      {"d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC"},
      {long_value, long_value},
      {"", std::nullopt}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.substr(0, 20));
#if defined(_WIN32)
    // On Windows an empty value is unset by passing null; on POSIX setenv stores the empty value,
    // and in both cases environment_variable must answer with no value.
    SetEnvironmentVariableW(L"VB_PLATFORM_TEST_VARIABLE",
                            value.empty() ? nullptr : win32::to_wide(value).c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
    EXPECT_EQ(environment_variable(name), expected);
  }
  EXPECT_EQ(environment_variable("VB_PLATFORM_TEST_NEVER_SET"), std::nullopt);
#if !defined(_WIN32)
  // The account record names a home folder for the user running the tests.
  auto home = account_home_folder();
  ASSERT_TRUE(home.has_value());
  // The home folder is an absolute path.
  EXPECT_EQ(home->front(), '/');
#endif
}

}  // namespace
}  // namespace vb::platform
