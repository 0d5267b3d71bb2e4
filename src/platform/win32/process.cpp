// The process's arguments and executable.

#include <windows.h>

#include "platform/command_line.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/win32/system_path.hpp"
#include "platform/win32/wide_text.hpp"

namespace vb::platform {
namespace {

Result<std::wstring> module_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fail(last_os_error_text());
    // A cut path fills the buffer (and says so on newer systems): grow until it fits.
    if (n < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

Result<std::vector<std::string>> process_args() {
  const wchar_t* line = GetCommandLineW();
  const std::wstring_view text = line ? std::wstring_view(line) : std::wstring_view();
  std::vector<std::string> args;
  if (text.empty()) {
    auto exe = module_path();
    if (!exe) return fail(std::move(exe).error());
    args.push_back(win32::to_utf8(*exe));
    return args;
  }
  const std::u16string units(text.begin(), text.end());
  // An argument holding an unpaired surrogate has no exact text; it comes with U+FFFD in place
  // of each such unit, and so names no file that the commands could find.
  for (const std::u16string& arg : split_command_line(units)) {
    args.push_back(win32::to_utf8(std::wstring(arg.begin(), arg.end())));
  }
  return args;
}

Result<std::string> executable_path() {
  auto exe = module_path();
  if (!exe) return fail(std::move(exe).error());
  return win32::to_utf8(*exe);
}

Result<std::string> current_folder() {
  auto folder = win32::current_folder_wide();
  if (!folder) return fail(os_error_text(folder.error()));
  return win32::to_utf8(*folder);
}

std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide_name = win32::to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::nullopt;  // unset, or set to nothing
    if (n < value.size()) {
      value.resize(n);
      return win32::to_utf8(value);
    }
    value.resize(n);  // n counts the terminating NUL when the value did not fit
  }
}

// No account record is read here: the home comes from the environment alone.
std::optional<std::string> account_home_folder() {
  return std::nullopt;
}

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace vb::platform
