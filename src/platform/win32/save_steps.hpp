#pragma once
// The steps of the Windows save that can fail halfway, as values: the save takes them from its
// caller, so a test can put a step that fails the way the system can in place of the real one.

#include <windows.h>

#include <string_view>

#include "base/result.hpp"

namespace vb::platform::win32 {

struct SaveSteps {
  // As ReplaceFileW, without its reserved arguments.
  BOOL (*replace)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags);
  // As MoveFileExW.
  BOOL (*move)(LPCWSTR from, LPCWSTR to, DWORD flags);
};

// ReplaceFileW and MoveFileExW themselves.
SaveSteps system_save_steps();

// write_file_safely with the given steps.
Status<> write_file_safely_with(std::string_view path, std::string_view bytes,
                                const SaveSteps& steps);

}  // namespace vb::platform::win32
