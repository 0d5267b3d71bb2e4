#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/path_text.hpp"
#include "platform/posix/removal_path.hpp"

namespace vb::platform {

Result<PathStatus> stat_path(std::string_view path) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  struct stat st {};
  if (::stat(c_path->c_str(), &st) != 0) return fail(last_os_error_text());
  return PathStatus{S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::file, S_ISREG(st.st_mode)};
}

namespace posix {

Result<std::string> trailing_dots_by_name(std::string_view path) {
  std::size_t end = path.size();
  std::size_t ups = 0;
  bool changed = false;
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) break;
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view part = path.substr(begin, end - begin);
    if (part == ".") {
      changed = true;
    } else if (part == "..") {
      changed = true;
      ++ups;
    } else if (ups > 0) {
      --ups;
    } else {
      break;
    }
    end = begin;
  }
  if (!changed) return std::string(path);
  if (end == 0) {
    // Nothing left by name: the current folder or above it, or a root.
    if (!path.empty() && path.front() == '/') return fail(os_error_text(EBUSY));
    return fail(os_error_text(EINVAL));
  }
  return std::string(path.substr(0, end));
}

}  // namespace posix

namespace {

bool same_entry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<std::string> removal_target(std::string_view path) {
  auto by_name = posix::trailing_dots_by_name(path);
  if (by_name && *by_name == path) return std::string(path);
  // The folder the system names for the path, links and ".." resolved as it resolves them. A
  // path that names no folder ("a/missing/..", "note.md/.") is left as it is: its removal then
  // finds nothing, as for a missing path.
  auto c_path = posix::c_path(path);
  struct stat named {};
  if (!c_path || ::stat(c_path->c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) {
    return std::string(path);
  }
  struct stat root {};
  if (::stat("/", &root) == 0 && same_entry(named, root)) return fail(os_error_text(EBUSY));
  if (!by_name) return fail(std::move(by_name).error());
  // The name left once the dots are gone, when it is that very folder and not a link to it...
  struct stat left {};
  if (::lstat(by_name->c_str(), &left) == 0 && same_entry(left, named)) return std::move(*by_name);
  // ...else a link on the way leads elsewhere ("a/link/.." is the parent of the link's target):
  // the folder's own path.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(c_path->c_str(), nullptr),
                                                   &std::free);
  if (!real) return fail(last_os_error_text());
  if (::lstat(real.get(), &left) != 0 || !same_entry(left, named))
    return fail(os_error_text(EAGAIN));
  return std::string(real.get());
}

std::optional<std::string> parent_path(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) {
    // "" has the empty parent; "/" and "//" are only a root.
    if (path.empty()) return std::string();
    return std::nullopt;
  }
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string_view::npos) return std::string();
  std::size_t parent_end = slash;
  while (parent_end > 0 && path[parent_end - 1] == '/') --parent_end;
  if (parent_end == 0) return std::string(path.substr(0, 1));  // the root itself
  return std::string(path.substr(0, parent_end));
}

}  // namespace vb::platform
