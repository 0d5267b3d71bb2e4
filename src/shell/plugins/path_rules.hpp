#pragma once
// Lexical POSIX path rules for the path plugin: nothing here touches the file system.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::shell::plugins {

bool path_is_absolute(std::string_view path);

// Collapses repeated "/", drops "." segments and folds ".." into its parent; ".." above the root
// stays at the root, above a relative start it is kept. An empty result is ".".
std::string path_normalize(std::string_view path);

// Joins the parts with "/" and normalises the whole; empty parts are skipped.
std::string path_join(const std::vector<std::string>& parts);

// From the last absolute part on (or `cwd` in front when none is), normalised.
std::string path_resolve(std::string_view cwd, const std::vector<std::string>& parts);

// The last segment, without `ext` when it ends with it and is longer than it.
Result<std::string> path_basename(std::string_view path, std::string_view ext = {});

// The path without its last segment.
Result<std::string> path_dirname(std::string_view path);

// The text after the last "." of the last segment, when that segment has a name before the dot.
Result<std::string> path_extname(std::string_view path);

}  // namespace vb::shell::plugins
