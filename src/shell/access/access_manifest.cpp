/*
 * Joins prefix and command with each '_' written as '-': "allow-" and "read_file" give
 * "allow-read-file".
 */
#include "shell/access/access_manifest.hpp"

namespace vb::shell {

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  for (char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

}  // namespace vb::shell
