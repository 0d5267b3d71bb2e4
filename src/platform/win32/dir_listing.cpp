// The entries of one folder through the system's folder search.

#include <windows.h>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/system_path.hpp"
#include "platform/win32/wide_text.hpp"

namespace vb::platform {
namespace {

// Builds the search pattern from `path`: the folder path, one backslash, then "*". For example,
// "C:\dir" and "C:\dir\" both give "C:\dir\*". The caller must not pass an empty path, since
// `back()` is read.
std::string search_pattern(std::string_view path) {
  if (path.substr(0, 4) == "\\\\?\\") {
    // Only "\" separates in a long-path form: rebuild it from its components.
    std::string pattern = "\\\\?\\";
    std::string_view rest = path.substr(4);
    while (!rest.empty()) {
      const auto cut = rest.find('\\');
      const std::string_view part = rest.substr(0, cut);
      // Empty parts from doubled or trailing backslashes are dropped: "\\?\C:\a\\b\" gives
      // "\\?\C:\a\b\*".
      if (!part.empty()) pattern.append(part).push_back('\\');
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    return pattern + "*";
  }
  std::string pattern(path);
  // A bare drive such as "C:" gets "C:*" with no backslash added.
  const bool drive_only = path.size() == 2 && path[1] == ':';
  if (!drive_only && path.back() != '\\' && path.back() != '/') pattern.push_back('\\');
  return pattern + "*";
}

// `dwReserved0` holds the reparse tag only for reparse points, so the bit is tested only with that
// attribute. Such entries are listed as non-folders.
bool is_name_surrogate(const WIN32_FIND_DATAW& record) {
  return (record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (record.dwReserved0 & 0x20000000u);
}

}  // namespace

Result<std::vector<DirEntry>> list_dir(std::string_view path) {
  // Refused here because `search_pattern` reads the last character.
  if (path.empty()) return fail(os_error_text(ERROR_PATH_NOT_FOUND));
  auto prepared = win32::system_path(search_pattern(path));
  if (!prepared) return fail(win32::text_of(prepared.error()));

  WIN32_FIND_DATAW record{};
  HANDLE search = FindFirstFileExW(prepared->c_str(), FindExInfoBasic, &record,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // No match at all gives an empty listing, not an error.
    if (code == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return fail(os_error_text(static_cast<int>(code)));
  }
  std::vector<DirEntry> entries;
  for (;;) {
    std::wstring_view name(record.cFileName);
    // `cFileName` is a fixed array of MAX_PATH units; the view is cut to it in case no terminator
    // lies within.
    if (name.size() > MAX_PATH) name = name.substr(0, MAX_PATH);
    if (name != L"." && name != L"..") {
      const bool folder =
          (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !is_name_surrogate(record);
      entries.push_back({win32::to_utf8(name), folder});
    }
    // The search is closed on both ends; any failure other than the end of the listing drops the
    // entries gathered so far.
    if (!FindNextFileW(search, &record)) {
      const DWORD code = GetLastError();
      FindClose(search);
      if (code == ERROR_NO_MORE_FILES) break;
      return fail(os_error_text(static_cast<int>(code)));
    }
  }
  return entries;
}

}  // namespace vb::platform
