/*
 * Checks current_folder against the standard library's view of the folder the process stands in,
 * and on POSIX systems also in a folder whose path is more than twice PATH_MAX long.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_system.hpp"
#include "platform/process.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vb::platform {
namespace {

namespace fs = std::filesystem;

TEST(CurrentFolder, IsTheFolderTheProcessStandsIn) {
  auto folder = current_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(fs::path(fs::u8path(*folder)), fs::current_path());
}

#ifndef _WIN32
// Deeper than the system's path limit, which a fixed buffer cannot hold.
TEST(CurrentFolder, IsWholeBeyondThePathLimit) {
  // The process id keeps concurrent runs apart; canonical makes the expected text equal what the
  // system reports when the temporary folder's path goes through links.
  const fs::path base = fs::canonical(fs::temp_directory_path()) /
                        ("vb-current-folder-" + std::to_string(::getpid()));
  fs::create_directories(base);
  // A descriptor of the starting folder lets fchdir return there without a path, since the deep
  // path is too long to pass to chdir.
  const int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::chdir(base.c_str()), 0);
  const std::string level(200, 'd');
  std::string expected = base.string();
  // Each step adds 201 characters and descends by a relative name, so no single call ever receives
  // the full path.
  while (expected.size() <= 2 * PATH_MAX) {
    ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(level.c_str()), 0);
    expected += "/" + level;
  }
  auto folder = current_folder();
  // Goes back to the starting folder before any assertion can end the test, so a failure does not
  // leave the process inside the tree.
  ASSERT_EQ(::fchdir(saved), 0);
  ::close(saved);
  EXPECT_TRUE(remove_tree(base.string())) << "the tree removal builds no long path";
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, expected);
}
#endif

}  // namespace
}  // namespace vb::platform
