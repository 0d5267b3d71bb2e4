#include <sys/stat.h>

#include <cerrno>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/posix/path_text.hpp"

namespace vb::platform {

Result<PathStatus> stat_path(std::string_view path) {
  auto c_path = posix::c_path(path);
  if (!c_path) return fail(std::move(c_path).error());
  struct stat st {};
  if (::stat(c_path->c_str(), &st) != 0) return fail(last_os_error_text());
  return PathStatus{S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::file, S_ISREG(st.st_mode)};
}

Result<std::string> removal_target(std::string_view path) {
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
