#pragma once
// Access manifests: named permissions that allow or deny commands, and default permission sets.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb::shell {

struct AccessPermission {
  std::string identifier;  // unqualified, equal to its map key
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;  // bare command names
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::json>> scopes_allowed;
  std::optional<std::vector<nlohmann::json>> scopes_denied;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;

  friend bool operator==(const AccessPermission&, const AccessPermission&) = default;
};

// An entry without ':' names a permission of the same manifest; "manifest:identifier" one of
// another manifest, where "default" names that manifest's default set.
struct AccessPermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;

  friend bool operator==(const AccessPermissionSet&, const AccessPermissionSet&) = default;
};

struct AccessManifest {
  std::optional<AccessPermissionSet> default_permission;
  std::map<std::string, AccessPermission, std::less<>> permissions;
  std::map<std::string, AccessPermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;

  friend bool operator==(const AccessManifest&, const AccessManifest&) = default;
};

// std::map<std::string> orders keys byte-wise, the shorter first when one is a prefix.
using ManifestMap = std::map<std::string, AccessManifest, std::less<>>;

// The key of the application's own manifest, beside the plugins' names.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// "allow-" or "deny-" followed by the command with every '_' written as '-'.
std::string permission_identifier(std::string_view prefix, std::string_view command);

}  // namespace vb::shell
