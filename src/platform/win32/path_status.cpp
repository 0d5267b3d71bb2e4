// What a path names, and the parent of a path by the Windows path rules.

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/system_path.hpp"

namespace vb::platform {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Length of the part that no parent walk may cut: a drive ("C:"), a share ("\\server\share"), a
// long-path prefix with what it introduces, and the root separator after any of them.
std::size_t prefix_length(std::string_view p) {
  std::size_t i = 0;
  if (p.size() >= 4 && (p.substr(0, 4) == "\\\\?\\" || p.substr(0, 4) == "\\??\\")) {
    i = 4;
    if (p.substr(i, 4) == "UNC\\") {
      i += 4;
      for (int part = 0; part < 2; ++part) {
        while (i < p.size() && p[i] != '\\') ++i;
        if (part == 0 && i < p.size()) ++i;
      }
    } else {
      while (i < p.size() && p[i] != '\\') ++i;  // "C:" or a volume name
    }
  } else if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    i = 2;
    if (p.size() >= 4 && (p[2] == '.' || p[2] == '?') && is_separator(p[3])) {
      i = 4;
      while (i < p.size() && !is_separator(p[i])) ++i;  // device name
    } else {
      for (int part = 0; part < 2; ++part) {
        while (i < p.size() && !is_separator(p[i])) ++i;
        if (part == 0 && i < p.size()) ++i;
      }
    }
  } else if (p.size() >= 2 && p[1] == ':' && !is_separator(p[0])) {
    i = 2;
  }
  if (i < p.size() && is_separator(p[i])) ++i;
  return i;
}

}  // namespace

Result<PathStatus> stat_path(std::string_view path) {
  auto status = win32::query_status(path);
  if (!status) return fail(win32::text_of(status.error()));
  if (win32::is_link(*status)) return fail(os_error_text(ERROR_CANT_ACCESS_FILE));
  return PathStatus{win32::is_folder(*status) ? PathKind::folder : PathKind::file};
}

Result<std::string> removal_target(std::string_view path) {
  // The system path form makes the path whole, trailing "." and ".." taken away by name.
  return std::string(path);
}

std::optional<std::string> parent_path(std::string_view path) {
  const std::size_t root = prefix_length(path);
  std::size_t end = path.size();
  while (end > root && is_separator(path[end - 1])) --end;
  if (end <= root) return std::nullopt;  // nothing but a root, a drive or a share
  std::size_t cut = end;
  while (cut > root && !is_separator(path[cut - 1])) --cut;
  // Drop the separators between the parent and its last component, but keep a root's.
  std::size_t keep = cut;
  while (keep > root && is_separator(path[keep - 1])) --keep;
  return std::string(path.substr(0, keep));
}

}  // namespace vb::platform
