/*
 * Puts UTF-8 paths into the wide form that Win32 file calls take, and reads what a path names.
 * system_path rejects embedded NULs; system_path_wide then leaves prefixed and short absolute
 * forms alone, and sends everything else through GetFullPathNameW before adding the long-path
 * prefix. query_status prepares the path that way and opens it for its attributes only. When that
 * open is refused, it falls back to a folder search for the name. When the system cannot reach
 * through a link, it retries on the entry itself.
 */
#include "platform/win32/system_path.hpp"

#include "platform/os_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace vb::platform::win32 {
namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool starts_with(std::wstring_view s, std::wstring_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The forms handed over as they are when short: "C:", "C:\...", "\\server\...".
bool is_short_absolute(std::wstring_view p) {
  // Past 246 units a path always goes through the full-path step, so it gets the prefix; "C:foo"
  // is drive-relative and fails the separator test.
  if (p.size() > 246) return false;
  if (p.size() >= 2 && !is_separator(p[0]) && p[1] == L':') {
    return p.size() == 2 || is_separator(p[2]);
  }
  return p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]);
}

Result<std::wstring, OsError> full_path(const std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return fail(OsError{GetLastError(), {}});
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);  // n counts the NUL when the buffer was too small
  }
}

}  // namespace

std::string text_of(const OsError& error) {
  return error.text.empty() ? os_error_text(static_cast<int>(error.code)) : error.text;
}

Result<std::wstring, OsError> system_path(std::string_view path) {
  // Checked on the UTF-8 text because the wide string is handed over through c_str, where a NUL
  // would end the path early and name another entry.
  if (path.find('\0') != std::string_view::npos)
    return fail(OsError{0, std::string(kPathHoldsNul)});
  return system_path_wide(to_wide(path));
}

Result<std::wstring, OsError> system_path_wide(std::wstring path) {
  if (path.empty() || starts_with(path, L"\\\\?\\") || starts_with(path, L"\\??\\") ||
      is_short_absolute(path)) {
    return path;
  }
  auto full = full_path(path);
  if (!full) return full;
  std::wstring& p = *full;
  if (starts_with(p, L"\\\\?\\") || starts_with(p, L"\\??\\")) return p;
  // Traced: "\\.\COM1" becomes "\\?\COM1", "\\srv\share\a" becomes "\\?\UNC\srv\share\a", and
  // "C:\a" becomes "\\?\C:\a"; any other shape comes back as GetFullPathNameW gave it.
  if (starts_with(p, L"\\\\.\\")) return L"\\\\?\\" + p.substr(4);
  if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    return L"\\\\?\\UNC\\" + p.substr(2);
  }
  if (p.size() >= 3 && p[1] == L':' && is_separator(p[2])) return L"\\\\?\\" + p;
  return p;
}

namespace {

Result<RawStatus, OsError> open_and_read(const std::wstring& path, DWORD extra_flags) {
  // No access rights are asked for, only attributes; FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW
  // open folders as well as files.
  Handle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr));
  if (!h) return fail(OsError{GetLastError(), {}});
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return fail(OsError{GetLastError(), {}});
  RawStatus status{info.dwFileAttributes, 0};
  if (status.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      return fail(OsError{GetLastError(), {}});
    }
    status.reparse_tag = tag.ReparseTag;
  }
  return status;
}

// An entry the system will not open even for its attributes: its folder's search still shows it.
Result<RawStatus, OsError> from_folder_search(const std::wstring& path, DWORD open_error) {
  WIN32_FIND_DATAW record{};
  HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &record, FindExSearchNameMatch, nullptr, 0);
  // A failed search still reports the open's error, so the caller sees why the entry could not be
  // opened.
  if (search == INVALID_HANDLE_VALUE) return fail(OsError{open_error, {}});
  FindClose(search);
  RawStatus status{record.dwFileAttributes, 0};
  if (status.attributes & FILE_ATTRIBUTE_REPARSE_POINT) status.reparse_tag = record.dwReserved0;
  // A link found this way cannot be followed.
  if (is_link(status)) return fail(OsError{open_error, {}});
  return status;
}

Result<RawStatus, OsError> query_prepared(const std::wstring& path, DWORD extra_flags) {
  auto opened = open_and_read(path, extra_flags);
  if (opened) return opened;
  const DWORD code = opened.error().code;
  // Only these two refusals fall back to the folder search; a missing path and every other error
  // are returned as the open gave them.
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
    return from_folder_search(path, code);
  }
  return opened;
}

}  // namespace

Result<std::wstring, DWORD> current_folder_wide() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (n == 0) return fail(GetLastError());
    if (n < folder.size()) {
      folder.resize(n);
      return folder;
    }
    folder.resize(n);  // n counts the terminating NUL when the folder did not fit
  }
}

std::wstring final_path_of(HANDLE h) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n + 1);
  }
}

Result<RawStatus, OsError> query_status(std::string_view path) {
  auto prepared = system_path(path);
  if (!prepared) return fail(std::move(prepared).error());
  auto status = query_prepared(*prepared, 0);
  // ERROR_CANT_ACCESS_FILE is the one case retried: the entry is then opened itself, and that
  // result is kept only if it is not a link; otherwise the first error stands.
  if (status || status.error().code != ERROR_CANT_ACCESS_FILE) return status;
  const OsError first = status.error();
  auto itself = query_prepared(*prepared, FILE_FLAG_OPEN_REPARSE_POINT);
  if (itself && !is_link(*itself)) return itself;
  return fail(first);
}

}  // namespace vb::platform::win32
