#pragma once
// The listing step of the tree removal as a value: the removal takes it from its caller, so a
// test can put a listing that skips entries, as some file systems do while others are removed,
// in place of the real one.

#include <dirent.h>

#include <string_view>

#include "base/result.hpp"

namespace vb::platform::posix {

struct TreeSteps {
  // As readdir.
  dirent* (*read)(DIR* stream);
};

// readdir itself.
TreeSteps system_tree_steps();

// remove_tree with the given steps.
Status<> remove_tree_with(std::string_view path, const TreeSteps& steps);

}  // namespace vb::platform::posix
