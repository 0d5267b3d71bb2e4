#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"

namespace vb::platform {

namespace {

// strerror_r comes in two shapes (GNU returns the text, POSIX fills the buffer); take either.
[[maybe_unused]] const char* message_of(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* message_of(const char* text, const char*) {
  return text;
}

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = {};
  const char* message = message_of(strerror_r(code, buffer, sizeof buffer), buffer);
  std::string text = message ? message : "Unknown error " + std::to_string(code);
  text += " (os error ";
  text += std::to_string(code);
  text += ')';
  return text;
}

std::string last_os_error_text() {
  return os_error_text(errno);
}

}  // namespace vb::platform
