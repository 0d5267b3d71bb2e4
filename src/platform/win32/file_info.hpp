#pragma once
// Handle information classes of Windows 10 that the headers hide below that target version; the
// calls fail cleanly on older systems, and the callers fall back.

#include <windows.h>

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

}  // namespace vb::platform::win32
