// Folder-tree creation and removal, and single-entry removal and rename.

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/path_text.hpp"
#include "platform/posix/retry_eintr.hpp"
#include "platform/posix/tree_steps.hpp"

namespace vb::platform {

namespace {

using posix::retry_eintr;

bool is_folder(const std::string& path) {
  struct stat st {};
  return retry_eintr([&] { return ::stat(path.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

int make_dir(const std::string& path) {
  return retry_eintr([&] { return ::mkdir(path.c_str(), 0777); });
}

// mkdir that accepts a folder already there (a race with another program included).
int make_one_dir(const std::string& path) {
  if (make_dir(path) == 0) return 0;
  const int error = errno;
  if (error == EEXIST && is_folder(path)) return 0;
  return error;
}

// The path without trailing slashes, so that "link/" names the link and not its target.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// What the walk knows of a folder: where it lies, and whether it is the root of a mount.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  std::optional<std::uint64_t> mount;  // the mount's id, where the system tells it
  bool mount_root = false;
  bool operator==(const FolderId& other) const { return dev == other.dev && ino == other.ino; }
};

// The status of `name` in `dir_fd` as itself (a link is not followed, an automount not
// triggered); the empty name is `dir_fd` itself. 0 or the error code.
int status_of(int dir_fd, const char* name, mode_t& mode, FolderId& id) {
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  struct statx sx {};
  if (posix::retry_eintr([&] {
        return ::statx(dir_fd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx);
      }) == 0) {
    mode = sx.stx_mode;
    id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = sx.stx_ino;
    if (sx.stx_mask & STATX_MNT_ID) id.mount = sx.stx_mnt_id;
    id.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                    (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return 0;
  }
  if (errno != ENOSYS) return errno;
  // No statx: the device alone tells mounts apart.
  struct stat st {};
  if (posix::retry_eintr([&] { return ::fstatat(dir_fd, name, &st, flags & ~AT_NO_AUTOMOUNT); }) !=
      0) {
    return errno;
  }
  mode = st.st_mode;
  id = FolderId{st.st_dev, st.st_ino, std::nullopt, false};
  return 0;
}

// True when `folder` lies on another file system, or another mount of the same one, than `top`.
bool on_another_mount(const FolderId& folder, const FolderId& top) {
  return folder.mount_root || folder.dev != top.dev ||
         (folder.mount && top.mount && *folder.mount != *top.mount);
}

// A listing stream over the open folder `fd` (or, for -1, nothing with `error` set to errno),
// which then owns it.
DIR* stream_of(int fd, int& error) {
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

// Opens a folder entry as itself; a link is never followed (it fails with ELOOP or ENOTDIR).
// Nothing, with `error` set, when it cannot be opened.
DIR* open_folder_at(int parent_fd, const char* name, int& error) {
  return stream_of(posix::retry_eintr([&] {
                     return ::openat(parent_fd, name,
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                   }),
                   error);
}

// The same in one call where the system has it, which also refuses to cross into another mount:
// anything mounted at `name`, a bind mount of the same file system too, fails with EXDEV. Where
// the system lacks the call, ENOSYS (or what a filter that does not know it answers).
DIR* open_folder_in_mount(int parent_fd, const char* name, int& error) {
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return stream_of(static_cast<int>(posix::retry_eintr(
                       [&] { return ::syscall(SYS_openat2, parent_fd, name, &how, sizeof how); })),
                   error);
}

// One folder of the removal walk.
struct Level {
  DIR* stream = nullptr;       // none while closed to keep the open descriptors few
  std::string name;            // its name in the folder above (the path, for the top)
  std::optional<FolderId> id;  // learnt once it is needed: before the stream is closed
  int attempts = 0;            // removals of the folder itself refused as not empty
};

// As many as the Windows side allows a folder that stays not empty.
constexpr int kAttempts = 50;

// The folders the walk keeps open at most: a tree of any depth is removed under a low limit of
// open files. A level closed on the way down is opened again from below on the way up.
constexpr std::size_t kOpenLevels = 16;

// The walk's stack of folders, the top one first; levels [lowest_open, size) are open.
class LevelStack {
 public:
  ~LevelStack() {
    for (Level& level : levels_) close(level);
  }
  std::vector<Level>& levels() { return levels_; }
  Level& back() { return levels_.back(); }
  std::size_t size() const { return levels_.size(); }

  void push(Level level) {
    if (levels_.size() - lowest_open_ >= kOpenLevels) {
      Level& oldest = levels_[lowest_open_++];
      // What it is, so that the walk can tell it again on its way back up.
      mode_t mode = 0;
      FolderId id;
      if (!oldest.id && status_of(::dirfd(oldest.stream), "", mode, id) == 0) oldest.id = id;
      close(oldest);
    }
    levels_.push_back(std::move(level));
  }
  void pop() {
    close(levels_.back());
    levels_.pop_back();
    if (lowest_open_ > levels_.size()) lowest_open_ = levels_.size();
  }
  // The folder above the last one, opened again through the last one's ".." when it was closed:
  // it must be the very folder the walk came down from. 0 or the error code.
  int open_parent() {
    Level& parent = levels_[levels_.size() - 2];
    if (parent.stream) return 0;
    int error = 0;
    DIR* stream = open_folder_at(::dirfd(levels_.back().stream), "..", error);
    if (!stream) return error;
    mode_t mode = 0;
    FolderId id;
    if (const int status = status_of(::dirfd(stream), "", mode, id); status != 0) {
      ::closedir(stream);
      return status;
    }
    if (!parent.id || !(id == *parent.id)) {
      // Moved meanwhile: the walk would go up into another folder.
      ::closedir(stream);
      return ESTALE;
    }
    parent.stream = stream;
    lowest_open_ = levels_.size() - 2;
    return 0;
  }

 private:
  static void close(Level& level) {
    if (level.stream) ::closedir(level.stream);
    level.stream = nullptr;
  }
  std::vector<Level> levels_;
  std::size_t lowest_open_ = 0;
};

}  // namespace

Status<> create_dir_all(std::string_view path) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  if (path.empty() || !parent_path(path)) return ok();

  // Walk up while folders are missing, then create them again from the top down.
  std::vector<std::string> missing;
  std::string current(path);
  while (true) {
    if (make_dir(current) == 0) break;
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
  if (retry_eintr([&] { return ::unlink(c_path->c_str()); }) != 0) {
    return fail(last_os_error_text());
  }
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
      if (retry_eintr([&] { return ::unlink(top.c_str()); }) != 0) {
        return fail(last_os_error_text());
      }
      return ok();
    }
    return fail(os_error_text(error));
  }
  LevelStack stack;
  stack.push({top_stream, top, {}});
  mode_t mode = 0;
  FolderId top_id;
  if (const int status = status_of(::dirfd(top_stream), "", mode, top_id); status != 0) {
    return fail(os_error_text(status));
  }
  stack.back().id = top_id;
  // A mount point cannot be removed: say so before its content is gone. Without the system's
  // word, the device of the folder above tells.
  struct stat above {};
  if (top_id.mount_root ||
      (retry_eintr([&] { return ::fstatat(::dirfd(top_stream), "..", &above, 0); }) == 0 &&
       (top_id.dev != above.st_dev || top_id.ino == above.st_ino))) {
    return fail(os_error_text(EBUSY));
  }

  bool in_one_call = true;  // open_folder_in_mount works here
  while (stack.size() > 0) {
    Level& level = stack.back();
    const int dir_fd = ::dirfd(level.stream);
    errno = 0;
    const dirent* entry = nullptr;
    while (!(entry = steps.read(level.stream)) && errno == EINTR) errno = 0;
    if (!entry) {
      if (errno != 0) return fail(last_os_error_text());
      // Listing done: remove the folder itself from its parent. A folder still not empty (an
      // entry the listing skipped, or one made meanwhile) is listed again from its start.
      int removed = 0;
      if (stack.size() == 1) {
        removed = retry_eintr([&] { return ::rmdir(top.c_str()); });
      } else if (const int reopened = stack.open_parent(); reopened != 0) {
        return fail(os_error_text(reopened));
      } else {
        const int parent_fd = ::dirfd(stack.levels()[stack.size() - 2].stream);
        removed =
            retry_eintr([&] { return ::unlinkat(parent_fd, level.name.c_str(), AT_REMOVEDIR); });
      }
      const int remove_error = removed != 0 ? errno : 0;
      if ((remove_error == ENOTEMPTY || remove_error == EEXIST) && ++level.attempts < kAttempts) {
        ::rewinddir(level.stream);
        ::sched_yield();
        continue;
      }
      stack.pop();
      if (remove_error != 0 && remove_error != ENOENT) return fail(os_error_text(remove_error));
      continue;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;

    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      // Another file system, or another mount of this one, is never entered: what is mounted
      // there stays whole.
      int open_error = 0;
      DIR* child = nullptr;
      if (in_one_call) {
        child = open_folder_in_mount(dir_fd, name, open_error);
        if (!child && open_error == EXDEV) return fail(os_error_text(EBUSY));
        if (!child && (open_error == ENOSYS || open_error == EPERM || open_error == E2BIG)) {
          in_one_call = false;
        }
      }
      if (!in_one_call) {
        FolderId id;
        if (const int status = status_of(dir_fd, name, mode, id); status != 0) {
          if (status == ENOENT) continue;  // vanished meanwhile
          return fail(os_error_text(status));
        }
        if (!S_ISDIR(mode)) {
          open_error = ENOTDIR;
        } else if (on_another_mount(id, top_id)) {
          return fail(os_error_text(EBUSY));
        } else if ((child = open_folder_at(dir_fd, name, open_error))) {
          FolderId opened;
          const int status = status_of(::dirfd(child), "", mode, opened);
          if (status != 0 || !(opened == id) || on_another_mount(opened, top_id)) {
            // Something was mounted there, or put in its place, meanwhile.
            ::closedir(child);
            return fail(os_error_text(status != 0 ? status : EBUSY));
          }
        }
      }
      if (child) {
        std::string child_name = name;  // `entry` dies with the next readdir of this stream
        stack.push({child, std::move(child_name), std::nullopt});
        continue;
      }
      if (open_error == ENOENT) continue;  // vanished meanwhile
      if (open_error != ELOOP && open_error != ENOTDIR) return fail(os_error_text(open_error));
      // A link or a file (or replaced by one meanwhile): removed as an entry.
    }
    if (retry_eintr([&] { return ::unlinkat(dir_fd, name, 0); }) != 0 && errno != ENOENT) {
      return fail(last_os_error_text());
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
  if (retry_eintr([&] { return std::rename(c_from->c_str(), c_to->c_str()); }) != 0) {
    return fail(last_os_error_text());
  }
  return ok();
}

}  // namespace vb::platform
