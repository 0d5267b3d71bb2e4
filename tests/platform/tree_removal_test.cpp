// The POSIX tree removal against a listing that leaves entries out, as some file systems do while
// other entries are removed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/tree_steps.hpp"

namespace vb::platform {
namespace {

namespace fs = std::filesystem;

// How many more times the listing passes over "late.md" as if it were not there.
int g_skips_left = 0;

dirent* skipping_read(DIR* stream) {
  dirent* entry = ::readdir(stream);
  while (entry && std::strcmp(entry->d_name, "late.md") == 0 && g_skips_left > 0) {
    --g_skips_left;
    entry = ::readdir(stream);
  }
  return entry;
}

TEST(TreeRemoval, AFolderStillNotEmptyIsListedAgainUpToFiftyTimes) {
  struct Case {
    std::string late;  // where the skipped entry lies in the tree
    int skips;
    bool removed;
  };
  const Case cases[] = {
      {"late.md", 1, true},      {"sub/late.md", 1, true}, {"late.md", 49, true},
      {"sub/late.md", 49, true}, {"late.md", 50, false},   {"sub/late.md", 50, false},
  };
  const fs::path root = fs::temp_directory_path() / ("vb-tree-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    const std::string trace = c.late + " " + std::to_string(c.skips);
    fs::create_directories(root / "t/sub");
    std::ofstream(root / "t/a.md") << "a";
    std::ofstream(root / "t/sub/b.md") << "b";
    std::ofstream(root / "t" / c.late) << "late";
    g_skips_left = c.skips;
    auto removed = posix::remove_tree_with((root / "t").string(), {&skipping_read});
    EXPECT_EQ(removed.has_value(), c.removed) << trace;
    EXPECT_EQ(g_skips_left, 0) << trace;  // listed exactly as often as it was refused
    if (c.removed) {
      EXPECT_FALSE(fs::exists(root / "t")) << trace;
    } else {
      EXPECT_EQ(removed.error(), os_error_text(ENOTEMPTY)) << trace;
      EXPECT_TRUE(fs::exists(root / "t" / c.late)) << trace;
      EXPECT_FALSE(fs::exists(root / "t/sub/b.md")) << trace;
    }
    fs::remove_all(root / "t");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace vb::platform
