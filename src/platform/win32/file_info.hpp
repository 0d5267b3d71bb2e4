#pragma once
// Handle information classes of Windows 10 that the headers hide below that target version; the
// calls fail cleanly on older systems, and the callers fall back.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace vb::platform::win32 {

inline constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
inline constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Delete, with POSIX semantics, ignoring the read-only attribute.
inline constexpr DWORD kDispositionPosixDelete = 0x13;
// Replace if exists, with POSIX semantics.
inline constexpr DWORD kRenamePosixReplace = 0x3;

struct DispositionInfoEx {
  DWORD flags;
};

// Marks the entry behind `h` for deletion: at once by POSIX semantics, or, where the file system
// lacks them, when its last handle closes. Returns 0 or the refusal's code.
inline DWORD mark_for_deletion(HANDLE h) {
  DispositionInfoEx ex{kDispositionPosixDelete};
  if (SetFileInformationByHandle(h, kFileDispositionInfoEx, &ex, sizeof ex)) return 0;
  const DWORD code = GetLastError();
  if (code != ERROR_INVALID_FUNCTION && code != ERROR_INVALID_PARAMETER &&
      code != ERROR_NOT_SUPPORTED) {
    return code;
  }
  FILE_DISPOSITION_INFO plain{TRUE};
  if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return 0;
  return GetLastError();
}

// Renames the entry behind `h` (opened with DELETE) to the full path `new_name`, through a rename
// record of `info_class` (FileRenameInfo, or kFileRenameInfoEx with `flags`): 0, or the refusal's
// code; ERROR_FILENAME_EXCED_RANGE for a name whose length does not fit the record,
// ERROR_NOT_ENOUGH_MEMORY when the record cannot be had.
inline DWORD rename_by_handle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS info_class, DWORD flags,
                              std::wstring_view new_name) {
  const std::size_t name_bytes = new_name.size() * sizeof(wchar_t);
  if (name_bytes > 0xFFFFFFFFu) return ERROR_FILENAME_EXCED_RANGE;
  // The record: flags (or replace-if-exists), root folder, name length in bytes, then the name
  // and a NUL unit.
  struct RenameHead {
    DWORD flags;
    HANDLE root;
    DWORD name_length;
  };
  const std::size_t name_offset = offsetof(FILE_RENAME_INFO, FileName);
  const std::size_t total = name_offset + name_bytes + sizeof(wchar_t);
  std::unique_ptr<std::uint64_t[]> storage(new (std::nothrow) std::uint64_t[(total + 7) / 8]);
  if (!storage) return ERROR_NOT_ENOUGH_MEMORY;
  auto* record = reinterpret_cast<unsigned char*>(storage.get());
  std::memset(record, 0, total);
  const RenameHead head{flags, nullptr, static_cast<DWORD>(name_bytes)};
  std::memcpy(record, &head, sizeof head);
  std::memcpy(record + name_offset, new_name.data(), name_bytes);
  if (SetFileInformationByHandle(h, info_class, record, static_cast<DWORD>(total))) return 0;
  return GetLastError();
}

}  // namespace vb::platform::win32
