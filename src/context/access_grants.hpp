#pragma once
// The resolved grants of the main window's capability, compiled into an AccessTable.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/access/access_table.hpp"

namespace vb::context {

// The pattern texts of every key's three grants: local, loopback, the maker's site.
struct GrantPatternTexts {
  std::string window_glob;
  std::string loopback_pattern;
  std::string maker_site_pattern;
};

// "main", "http://127.0.0.1:8080/*" and "https://" + maker host + "/*".
GrantPatternTexts compiled_in_grant_patterns();

// The granted command keys (108), in key order: the main window's capability resolved through
// the manifests' command lists.
std::vector<std::string> allowed_command_keys();

// Every key gets its own three grants with freshly compiled patterns. The error is the first
// pattern compiler's error text.
Result<shell::AccessTable> build_access_table(const GrantPatternTexts& patterns);

}  // namespace vb::context
