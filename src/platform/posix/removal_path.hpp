#pragma once
// The text step of the path a removal acts on: trailing "." and ".." taken away by name, which is
// what the system resolves them to when no link is on the way.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::platform::posix {

// "dir/." is "dir", "dir/sub/.." is "dir"; a path that then names nothing by name (".", "a/..")
// fails with EINVAL's text, or with EBUSY's when only a root is left. Any other path comes back
// unchanged.
Result<std::string> trailing_dots_by_name(std::string_view path);

}  // namespace vb::platform::posix
