#pragma once
// Folders for the file tests (POSIX): a chain of folders deeper than any path may be long, and
// what a folder holds.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vb::test {

// A chain of `depth` folders "d" below `root`, each holding a note "n.md", made from open
// folders since no path reaches that deep. False when it cannot be made.
inline bool make_deep_tree(const std::filesystem::path& root, int depth) {
  std::filesystem::create_directories(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    const int note = ::openat(fd, "n.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (note >= 0) ::close(note);
    const bool made = note >= 0 && ::mkdirat(fd, "d", 0700) == 0;
    const int next = made ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The names in `folder`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vb::test
