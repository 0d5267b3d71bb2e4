#include "platform/os_error.hpp"

#include <windows.h>

#include "platform/win32/wide_text.hpp"

namespace vb::platform {

// The system's own wording, in the user's language, as the system gives it for the code.
std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  if (length > 0 && buffer) message.assign(buffer, length);
  if (buffer) LocalFree(buffer);
  // The system ends its messages with a line break.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
    message.pop_back();
  }
  std::string text =
      message.empty() ? "Unknown error " + std::to_string(code) : win32::to_utf8(message);
  text += " (os error ";
  text += std::to_string(code);
  text += ')';
  return text;
}

std::string last_os_error_text() {
  return os_error_text(static_cast<int>(GetLastError()));
}

}  // namespace vb::platform
