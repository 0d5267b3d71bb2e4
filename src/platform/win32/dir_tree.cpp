// Folder trees: creation, removal (files and whole trees), renaming.

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/file_info.hpp"
#include "platform/win32/system_path.hpp"
#include "platform/win32/wide_text.hpp"

namespace vb::platform {

using win32::Handle;
using win32::kShareAll;
using win32::OsError;

namespace {

Status<> fail_code(DWORD code) {
  return fail(os_error_text(static_cast<int>(code)));
}

bool is_not_found(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}
bool is_already_exists(DWORD code) {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool is_folder_now(std::string_view path) {
  auto status = win32::query_status(path);
  return status && win32::is_folder(*status);
}

// 0 when created or already a folder, else the refusal.
Result<DWORD, OsError> make_one(std::string_view path) {
  auto prepared = win32::system_path(path);
  if (!prepared) return fail(std::move(prepared).error());
  if (CreateDirectoryW(prepared->c_str(), nullptr)) return DWORD{0};
  return GetLastError();
}

}  // namespace

Status<> create_dir_all(std::string_view path) {
  if (path.empty() || !parent_path(path)) return ok();

  // Walk up while the folders are missing: the first call names the path itself.
  std::vector<std::string> missing;
  std::string current(path);
  for (;;) {
    auto made = make_one(current);
    if (!made) return fail(win32::text_of(made.error()));
    const DWORD code = *made;
    if (code == 0) break;
    if (is_already_exists(code) && is_folder_now(current)) break;
    if (!is_not_found(code)) return fail_code(code);
    missing.push_back(current);
    auto parent = parent_path(current);
    if (!parent || parent->empty()) break;
    current = std::move(*parent);
    if (!parent_path(current)) break;
  }
  // Then down again, nearest the root first.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = make_one(*it);
    if (!made) return fail(win32::text_of(made.error()));
    if (*made == 0) continue;
    if (is_already_exists(*made) && is_folder_now(*it)) continue;
    return fail_code(*made);
  }
  return ok();
}

Status<> remove_file(std::string_view path) {
  auto prepared = win32::system_path(path);
  if (!prepared) return fail(win32::text_of(prepared.error()));
  if (DeleteFileW(prepared->c_str())) return ok();
  const DWORD code = GetLastError();
  if (code != ERROR_ACCESS_DENIED) return fail_code(code);
  // A read-only file, for one: delete through a handle, ignoring the attribute.
  Handle h(CreateFileW(prepared->c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return fail_code(ERROR_ACCESS_DENIED);
  win32::DispositionInfoEx ex{win32::kDispositionPosixDelete};
  if (!SetFileInformationByHandle(h.get(), win32::kFileDispositionInfoEx, &ex, sizeof ex)) {
    return fail_code(ERROR_ACCESS_DENIED);
  }
  return ok();
}

namespace {

constexpr int kAttempts = 50;

// Opens `name` inside the folder `parent` as itself (a link is never followed). A missing entry
// gives an empty handle and no error.
Result<Handle, DWORD> open_relative(HANDLE parent, std::wstring_view name, ACCESS_MASK access) {
  UNICODE_STRING object_name;
  object_name.Buffer = const_cast<wchar_t*>(name.data());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, 0, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  const NTSTATUS status = NtCreateFile(
      &h, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll, FILE_OPEN,
      FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr,
      0);
  if (status >= 0) return Handle(h);
  const DWORD code = RtlNtStatusToDosError(status);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Handle();
  return fail(code);
}

// Removes a non-folder entry of `parent`, again while another program keeps it from deletion.
DWORD remove_entry(HANDLE parent, std::wstring_view name) {
  DWORD code = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto h = open_relative(parent, name, DELETE);
    if (h) {
      if (!*h) return 0;  // vanished meanwhile
      code = win32::mark_for_deletion(h->get());
    } else {
      code = h.error();
    }
    if (code != ERROR_SHARING_VIOLATION) return code;
    if (attempt < kAttempts) SwitchToThread();
  }
  return code;
}

// Removes a folder whose listing is complete, again while the system still reports content.
DWORD remove_listed_folder(HANDLE folder) {
  DWORD code = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    code = win32::mark_for_deletion(folder);
    if (code != ERROR_DIR_NOT_EMPTY) return code;
    if (attempt < kAttempts) SwitchToThread();
  }
  return code;
}

// A folder as the system tells folders apart: its volume and its index there.
struct FolderId {
  DWORD volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> id_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FolderId{info.dwVolumeSerialNumber,
                  (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FolderId> id_at(const std::wstring& path) {
  Handle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::nullopt;
  return id_of(h.get());
}

// The current folder's path with its links resolved, so that its parents by name are the folders
// that really hold it; its path as set when that cannot be told.
std::wstring current_folder_path() {
  auto set = win32::current_folder_wide();
  if (!set) return {};
  Handle h(CreateFileW(set->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return *set;
  std::wstring real = win32::final_path_of(h.get());
  return real.empty() ? *set : real;
}

// True when `folder` is the current folder or holds it at any depth. The system refuses to
// remove the current folder only once everything else in it is gone.
bool holds_current_folder(const FolderId& folder) {
  std::string path = win32::to_utf8(current_folder_path());
  while (!path.empty()) {
    auto prepared = win32::system_path(path);
    if (prepared && id_at(*prepared) == folder) return true;
    auto parent = parent_path(path);
    if (!parent) break;
    path = std::move(*parent);
  }
  return false;
}

struct Level {
  Handle folder;
  bool is_link = false;  // listed as nothing: a link shows none of its target
  bool restart = true;   // read the listing again from its beginning
};

}  // namespace

Status<> remove_tree(std::string_view path) {
  auto prepared = win32::system_path(path);
  if (!prepared) return fail(win32::text_of(prepared.error()));
  Handle top(CreateFileW(prepared->c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!top) return fail(last_os_error_text());
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(top.get(), FileBasicInfo, &basic, sizeof basic)) {
    return fail(last_os_error_text());
  }
  if (!(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return fail_code(ERROR_DIRECTORY);
  // Refused now, as the system would refuse it at the very end, with the rest already gone.
  if (auto id = id_of(top.get()); id && holds_current_folder(*id)) {
    return fail_code(ERROR_SHARING_VIOLATION);
  }

  std::vector<Level> stack;
  stack.push_back({std::move(top), (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  constexpr std::size_t kBufferSize = 64 * 1024;
  std::unique_ptr<std::uint64_t[]> storage(new (std::nothrow) std::uint64_t[kBufferSize / 8]);
  if (!storage) return fail(std::string(kOutOfMemory));
  auto* buffer = reinterpret_cast<unsigned char*>(storage.get());

  while (!stack.empty()) {
    Level& level = stack.back();
    bool complete = level.is_link;
    bool descended = false;
    while (!complete && !descended) {
      const auto info_class =
          level.restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
      level.restart = false;
      if (!GetFileInformationByHandleEx(level.folder.get(), info_class, buffer, kBufferSize)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NO_MORE_FILES) {
          complete = true;
          break;
        }
        return fail_code(code);
      }
      std::size_t offset = 0;
      for (;;) {
        const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
        const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") {
          if (record->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            auto sub = open_relative(level.folder.get(), name, DELETE | FILE_LIST_DIRECTORY);
            if (!sub) return fail_code(sub.error());
            if (*sub) {
              const bool link = (record->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
              stack.push_back({std::move(*sub), link});
              descended = true;
              break;
            }
          } else if (const DWORD code = remove_entry(level.folder.get(), name); code != 0) {
            return fail_code(code);
          }
        }
        if (record->NextEntryOffset == 0) break;
        offset += record->NextEntryOffset;
      }
    }
    if (descended) continue;  // `level` may have moved; walk the new top first

    // The listing is complete: remove the folder itself, then go back up.
    DWORD code = 0;
    if (stack.size() == 1) {
      Handle self(CreateFileW(prepared->c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      code = self ? remove_listed_folder(self.get()) : GetLastError();
    } else {
      code = remove_listed_folder(stack.back().folder.get());
    }
    if (code != 0) return fail_code(code);
    stack.pop_back();
    if (!stack.empty()) stack.back().restart = true;
  }
  return ok();
}

Status<> rename_path(std::string_view from, std::string_view to) {
  auto old_path = win32::system_path(from);
  if (!old_path) return fail(win32::text_of(old_path.error()));
  auto new_path = win32::system_path(to);
  if (!new_path) return fail(win32::text_of(new_path.error()));
  if (MoveFileExW(old_path->c_str(), new_path->c_str(), MOVEFILE_REPLACE_EXISTING)) return ok();
  const DWORD code = GetLastError();
  if (code != ERROR_ACCESS_DENIED) return fail_code(code);

  // Second attempt through a handle, with POSIX semantics (a folder over an empty folder, say).
  Handle h(CreateFileW(old_path->c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return fail_code(ERROR_ACCESS_DENIED);
  const DWORD renamed = win32::rename_by_handle(h.get(), win32::kFileRenameInfoEx,
                                                win32::kRenamePosixReplace, *new_path);
  if (renamed == 0) return ok();
  if (renamed == ERROR_NOT_ENOUGH_MEMORY) return fail(std::string(kOutOfMemory));
  if (renamed == ERROR_DIR_NOT_EMPTY) return fail_code(ERROR_DIR_NOT_EMPTY);
  return fail_code(ERROR_ACCESS_DENIED);
}

}  // namespace vb::platform
