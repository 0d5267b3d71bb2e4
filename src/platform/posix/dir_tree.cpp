// Folder-tree creation and removal, and single-entry removal and rename.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/path_text.hpp"
#include "platform/posix/tree_steps.hpp"

namespace vb::platform {

namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that accepts a folder already there (a race with another program included).
int make_one_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int error = errno;
  if (error == EEXIST && is_folder(path)) return 0;
  return error;
}

// One open folder of the removal walk: its listing stream and its name inside its parent.
struct OpenFolder {
  DIR* stream = nullptr;
  std::string name;
  int attempts = 0;  // removals of the folder itself refused as not empty
};

// As many as the Windows side allows a folder that stays not empty.
constexpr int kAttempts = 50;

void close_all(std::vector<OpenFolder>& stack) {
  for (auto& folder : stack) ::closedir(folder.stream);
  stack.clear();
}

// Opens a folder entry as itself; a link is never followed (it fails with ELOOP or ENOTDIR).
DIR* open_folder_at(int parent_fd, const char* name, int& error) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  DIR* stream = ::fdopendir(fd);
  if (!stream) {
    error = errno;
    ::close(fd);
  }
  return stream;
}

bool entry_is_folder(int dir_fd, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The path without trailing slashes, so that "link/" names the link and not its target.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

Status<> create_dir_all(std::string_view path) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  if (path.empty() || !parent_path(path)) return ok();

  // Walk up while folders are missing, then create them again from the top down.
  std::vector<std::string> missing;
  std::string current(path);
  while (true) {
    if (::mkdir(current.c_str(), 0777) == 0) break;
    const int error = errno;
    // Below a file the system says "not a folder"; walking up meets the file itself, whose
    // refusal ("exists") is the one the Windows side gives.
    if (error == ENOENT || error == ENOTDIR) {
      auto parent = parent_path(current);
      missing.push_back(current);
      if (!parent || parent->empty() || !parent_path(*parent)) break;
      current = std::move(*parent);
      continue;
    }
    if (error == EEXIST && is_folder(current)) break;
    return fail(os_error_text(error));
  }
  // The first entry is `path` itself; the last, the missing folder nearest the root.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const int error = make_one_dir(*it); error != 0) return fail(os_error_text(error));
  }
  return ok();
}

Status<> remove_file(std::string_view path) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  if (::unlink(c_path->c_str()) != 0) return fail(last_os_error_text());
  return ok();
}

namespace posix {

TreeSteps system_tree_steps() {
  return {&::readdir};
}

Status<> remove_tree_with(std::string_view path, const TreeSteps& steps) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  const std::string top = without_trailing_slashes(std::move(*c_path));

  int error = 0;
  DIR* top_stream = open_folder_at(AT_FDCWD, top.c_str(), error);
  if (!top_stream) {
    // A link (to a folder) at the top goes as a link.
    struct stat st {};
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(top.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode)) {
      if (::unlink(top.c_str()) != 0) return fail(last_os_error_text());
      return ok();
    }
    return fail(os_error_text(error));
  }
  // A mount point cannot be removed: say so before its content is gone.
  struct stat self {};
  struct stat above {};
  if (::fstat(::dirfd(top_stream), &self) == 0 &&
      ::fstatat(::dirfd(top_stream), "..", &above, 0) == 0 &&
      (self.st_dev != above.st_dev || self.st_ino == above.st_ino)) {
    ::closedir(top_stream);
    return fail(os_error_text(EBUSY));
  }

  std::vector<OpenFolder> stack;
  stack.push_back({top_stream, top});
  while (!stack.empty()) {
    OpenFolder& folder = stack.back();
    const int dir_fd = ::dirfd(folder.stream);
    errno = 0;
    const dirent* entry = steps.read(folder.stream);
    if (!entry) {
      if (errno != 0) {
        const int read_error = errno;
        close_all(stack);
        return fail(os_error_text(read_error));
      }
      // Listing done: remove the folder itself from its parent. A folder still not empty (an
      // entry the listing skipped, or one made meanwhile) is listed again from its start.
      const int removed = stack.size() == 1 ? ::rmdir(top.c_str())
                                            : ::unlinkat(::dirfd(stack[stack.size() - 2].stream),
                                                         folder.name.c_str(), AT_REMOVEDIR);
      const int remove_error = removed != 0 ? errno : 0;
      if ((remove_error == ENOTEMPTY || remove_error == EEXIST) && ++folder.attempts < kAttempts) {
        ::rewinddir(folder.stream);
        ::sched_yield();
        continue;
      }
      ::closedir(folder.stream);
      stack.pop_back();
      if (remove_error != 0 && remove_error != ENOENT) {
        close_all(stack);
        return fail(os_error_text(remove_error));
      }
      continue;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

    if (entry_is_folder(dir_fd, entry)) {
      int open_error = 0;
      DIR* child = open_folder_at(dir_fd, name, open_error);
      if (child) {
        std::string child_name = name;  // `entry` dies with the next readdir of this stream
        stack.push_back({child, std::move(child_name)});
        continue;
      }
      if (open_error == ENOENT) continue;  // vanished meanwhile
      if (open_error != ELOOP && open_error != ENOTDIR) {
        close_all(stack);
        return fail(os_error_text(open_error));
      }
      // Replaced by a link or a file meanwhile: remove it as an entry.
    }
    if (::unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) {
      const int remove_error = errno;
      close_all(stack);
      return fail(os_error_text(remove_error));
    }
  }
  return ok();
}

}  // namespace posix

Status<> remove_tree(std::string_view path) {
  return posix::remove_tree_with(path, posix::system_tree_steps());
}

Status<> rename_path(std::string_view from, std::string_view to) {
  auto c_from = posix::c_path(from);
  if (!c_from) return fail(std::move(c_from).error());
  auto c_to = posix::c_path(to);
  if (!c_to) return fail(std::move(c_to).error());
  if (std::rename(c_from->c_str(), c_to->c_str()) != 0) return fail(last_os_error_text());
  return ok();
}

}  // namespace vb::platform
