#pragma once
// The one form in which every path reaches a Win32 file call, and the one status query.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::platform::win32 {

// A Win32 error code with its text made only when it is answered.
struct OsError {
  DWORD code = 0;
  std::string text;  // set instead of a code for the platform's own texts (a NUL in the path)
};

std::string text_of(const OsError& error);

// The path as UTF-16 with its NUL unit: unchanged when empty, already prefixed, or a short drive
// or network form; otherwise made absolute against the current folder and given the long-path
// prefix, so relative paths and paths past the classic length limit both work.
Result<std::wstring, OsError> system_path(std::string_view path);
Result<std::wstring, OsError> system_path_wide(std::wstring path);

// The process's current folder as the system gives it; the error code when it cannot.
Result<std::wstring, DWORD> current_folder_wide();

// The final path of an open file or folder (links resolved), in the long-path form; empty when
// the system cannot tell it.
std::wstring final_path_of(HANDLE h);

struct RawStatus {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
};

inline bool is_link(const RawStatus& s) {
  return (s.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (s.reparse_tag & 0x20000000u);
}
inline bool is_folder(const RawStatus& s) {
  return (s.attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(s);
}
inline bool is_file(const RawStatus& s) {
  return !(s.attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(s);
}

// The status of what `path` names, links followed.
Result<RawStatus, OsError> query_status(std::string_view path);

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.h_;
      other.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  HANDLE release() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  void reset() {
    if (*this) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace vb::platform::win32
