#pragma once
// A page path as the C calls take it.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/os_error.hpp"

namespace vb::platform::posix {

// The path as a NUL-terminated text; a NUL inside it cannot reach the system.
inline Result<std::string> c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(kPathHoldsNul));
  return std::string(path);
}

}  // namespace vb::platform::posix
