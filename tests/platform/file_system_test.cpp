#include <gtest/gtest.h>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace vb::platform {
namespace {

TEST(OsErrorText, IsTheSystemMessageWithTheCode) {
#if defined(_WIN32)
  GTEST_SKIP() << "the codes mean other errors on Windows; Win32ErrorText checks its texts";
#endif
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

TEST(ParentPath, DropsTheLastComponent) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"},   {"/", std::nullopt}, {"//", std::nullopt},
      {"a", ""},      {"a/b", "a"},    {"a//b", "a"}, {"./a", "."},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(parent_path(path), parent) << path;
}

TEST(FileNameOf, TakesThePartAfterTheLastSlash) {
  EXPECT_EQ(file_name_of("zelvanto"), "zelvanto");
#if defined(_WIN32)
  // The system's separator is the backslash.
  EXPECT_EQ(file_name_of("C:\\a\\b.exe"), "b.exe");
  EXPECT_EQ(file_name_of("/opt/app/zelvanto"), "/opt/app/zelvanto");
#else
  EXPECT_EQ(file_name_of("/opt/app/zelvanto"), "zelvanto");
  EXPECT_EQ(file_name_of("C:\\a\\b.exe"), "C:\\a\\b.exe");
#endif
}

TEST(Process, KnowsItsArgumentsAndExecutable) {
  auto args = process_args();
  ASSERT_TRUE(args.has_value());
  ASSERT_FALSE(args->empty());
  auto exe = executable_path();
  ASSERT_TRUE(exe.has_value());
#if defined(_WIN32)
  EXPECT_EQ(file_name_of(*exe), "platform_tests.exe");
#else
  EXPECT_EQ(file_name_of(*exe), "platform_tests");
#endif
}

}  // namespace
}  // namespace vb::platform
