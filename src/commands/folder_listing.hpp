#pragma once
// The direct content of one folder, folders first, by lower-cased name, dot names left out.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace vb::commands {

struct ListEntry {
  std::string name;
  bool is_dir = false;
};

// Folders before files; then the lower-cased names compared byte by byte (code-point order).
bool entry_is_less(const ListEntry& first, const ListEntry& second);

// The sorted listing of `path` as its compact JSON array, or the error text.
Result<std::string> list_entries_json(std::string_view path);

void list_entries_command(shell::PageInvocation& call);

}  // namespace vb::commands
