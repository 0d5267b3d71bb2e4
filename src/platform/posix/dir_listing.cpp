/*
 * Lists one folder through a DIR stream that a unique_ptr closes on every return. When the system
 * leaves an entry's type unknown, the entry is looked up again without following links.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/path_text.hpp"
#include "text/utf8_lossy.hpp"

namespace vb::platform {

namespace {

struct StreamCloser {
  void operator()(DIR* stream) const { ::closedir(stream); }
};

}  // namespace

Result<std::vector<DirEntry>> list_dir(std::string_view path) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  // The NUL check comes first, so a path holding NUL fails with its own text.
  if (path.empty()) return fail(os_error_text(ENOENT));
  std::unique_ptr<DIR, StreamCloser> stream(::opendir(c_path->c_str()));
  if (!stream) return fail(last_os_error_text());
  const int dir_fd = ::dirfd(stream.get());

  std::vector<DirEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure; only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (!entry) {
      if (errno != 0) return fail(last_os_error_text());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    // A failed lookup counts as not a folder; a link to a folder stays not one.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir =
          ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({text::utf8_lossy(name), is_dir});
  }
  return entries;
}

}  // namespace vb::platform
