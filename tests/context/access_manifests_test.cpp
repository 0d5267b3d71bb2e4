/*
 * Checks the access manifests that build_access_manifests produces: the twelve manifests and their
 * permission counts, the application permission's command list, the rule that ties each plugin
 * permission to one command (with dialog's exception), byte-wise key order, and default sets kept
 * in their written order. manifests() builds the map once in a function-local static, so every
 * test reads the same map. CapabilityResolver expands the main window's three capability entries
 * through that map. The allowed and denied keys it collects must equal those of the access table
 * built from the compiled-in grant patterns.
 */
#include <gtest/gtest.h>

#include <set>

#include "context/access_grants.hpp"
#include "context/access_manifests.hpp"
#include "context/constants.hpp"
#include "shell/access/access_manifest.hpp"
#include "shell/shell_names.hpp"

namespace vb::context {
namespace {

using shell::AccessManifest;
using shell::AccessPermission;
using shell::AccessPermissionSet;
using shell::kAppManifestKey;
using shell::kShellVersionCommand;
using shell::ManifestMap;
using shell::permission_identifier;

const ManifestMap& manifests() {
  static const ManifestMap map = build_access_manifests();
  return map;
}

// A missing key records a non-fatal failure and returns a shared empty manifest, so the caller's
// later checks fail on empty data instead of dereferencing the end iterator.
const AccessManifest& manifest(std::string_view key) {
  const auto it = manifests().find(key);
  EXPECT_NE(it, manifests().end()) << key;
  static const AccessManifest none;
  return it == manifests().end() ? none : it->second;
}

// Keys come out in the map's own iteration order; the adjacency checks on byte-wise order depend
// on that.
std::vector<std::string> permission_keys(const AccessManifest& m) {
  std::vector<std::string> keys;
  for (const auto& [key, permission] : m.permissions) keys.push_back(key);
  return keys;
}

struct ManifestShape {
  std::string_view key;
  std::size_t permissions;
  // An entry with default_entries at 0 also leaves first_default empty and is not read for it.
  std::size_t default_entries;  // 0: no default set at all
  std::string_view first_default;
  // Key of the map's last permission in iteration order; empty for a manifest with no permissions.
  std::string_view last_permission;
};

// The shapes are listed in the order the map must iterate: "__app-acl__" first because '_' (0x5F)
// sorts before 'c' (0x63), and "core" before "core:app" because a prefix sorts first.
TEST(AccessManifests, TwelveManifestsInKeyOrderWithTheirCounts) {
  const ManifestShape shapes[] = {
      {"__app-acl__", 1, 0, "", "vorbeline-fs-local"},
      {"core", 0, 9, "core:path:default", ""},
      {"core:app", 30, 8, "allow-version", "deny-version"},
      {"core:event", 8, 4, "allow-listen", "deny-unlisten"},
      {"core:image", 10, 5, "allow-new", "deny-size"},
      {"core:menu", 44, 22, "allow-new", "deny-text"},
      {"core:path", 16, 8, "allow-resolve-directory", "deny-resolve-directory"},
      {"core:resources", 2, 1, "allow-close", "deny-close"},
      {"core:tray", 24, 12, "allow-new", "deny-set-visible"},
      {"core:webview", 36, 4, "allow-get-all-webviews", "deny-webview-size"},
      {"core:window", 156, 28, "allow-get-all-windows", "deny-unminimize"},
      {"dialog", 10, 3, "allow-message", "deny-save"},
  };
  // Asserting the count first keeps `it` from running past end() while it walks in step with
  // `shapes`.
  ASSERT_EQ(manifests().size(), std::size(shapes));
  std::size_t total = 0;
  auto it = manifests().begin();
  for (const ManifestShape& shape : shapes) {
    const auto& [key, m] = *it++;
    EXPECT_EQ(key, shape.key);
    EXPECT_EQ(m.permissions.size(), shape.permissions) << key;
    total += m.permissions.size();
    if (shape.default_entries == 0) {
      EXPECT_FALSE(m.default_permission) << key;
    } else {
      ASSERT_TRUE(m.default_permission) << key;
      EXPECT_EQ(m.default_permission->identifier, "default");
      EXPECT_EQ(m.default_permission->description, "");
      ASSERT_EQ(m.default_permission->permissions.size(), shape.default_entries) << key;
      EXPECT_EQ(m.default_permission->permissions.front(), shape.first_default) << key;
    }
    // Skips "core", which has a default set but no permissions of its own, so rbegin() is never
    // taken on an empty map.
    if (!m.permissions.empty()) {
      EXPECT_EQ(m.permissions.rbegin()->first, shape.last_permission);
    }
    EXPECT_TRUE(m.permission_sets.empty()) << key;
    EXPECT_FALSE(m.global_scope_schema) << key;
  }
  // 1+0+30+8+10+44+16+2+24+36+156+10 = 337.
  EXPECT_EQ(total, 337u);
}

TEST(AccessManifests, ApplicationPermissionListsTheThirteenCommandsInItsOwnOrder) {
  const AccessPermission& p = manifest(kAppManifestKey).permissions.at("vorbeline-fs-local");
  EXPECT_EQ(p.identifier, "vorbeline-fs-local");
  // The command list is a vector compared as written, so this fixes its order as well as its
  // contents.
  EXPECT_EQ(p.commands_allowed,
            (std::vector<std::string>{"pick_directory", "pick_open_path", "read_text_file",
                                      "write_text_file", "list_entries", "mkdir", "dir_exists",
                                      "path_exists", "delete_path", "rename_path", "open_from_arg",
                                      "associate_files", "ollama_chat"}));
  EXPECT_TRUE(p.commands_denied.empty());
  EXPECT_FALSE(p.description || p.scopes_allowed || p.scopes_denied || p.platforms || p.version);
}

// For every manifest except the application's, the prefix of each identifier picks the list that
// must hold exactly one command, and the other list must be empty.
TEST(AccessManifests, PluginPermissionsFollowTheOneCommandRule) {
  for (const auto& [key, m] : manifests()) {
    if (key == kAppManifestKey) continue;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description || p.scopes_allowed || p.scopes_denied || p.platforms || p.version)
          << key << " " << id;
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      const auto& one = allow ? p.commands_allowed : p.commands_denied;
      const auto& none = allow ? p.commands_denied : p.commands_allowed;
      ASSERT_EQ(one.size(), 1u) << key << " " << id;
      EXPECT_TRUE(none.empty()) << key << " " << id;
      // In dialog, the ask and confirm permissions both name the message command, so their
      // identifiers cannot be derived from the command.
      const bool dialog_departure =
          key == "dialog" && (id.ends_with("-ask") || id.ends_with("-confirm"));
      if (dialog_departure) {
        EXPECT_EQ(one[0], "message") << id;
      } else {
        // The identifier must be the one permission_identifier derives from the prefix and the
        // command, as allow-fetch-data-store-identifiers names fetch_data_store_identifiers below.
        EXPECT_EQ(permission_identifier(allow ? "allow-" : "deny-", one[0]), id) << key;
      }
    }
    // Every unqualified default entry names a permission of the same manifest.
    if (!m.default_permission) continue;
    for (const std::string& entry : m.default_permission->permissions) {
      // An entry with a colon, such as "core:path:default", names another manifest and is left to
      // the capability resolution test.
      if (entry.find(':') == std::string::npos) {
        EXPECT_TRUE(m.permissions.contains(entry)) << key << " " << entry;
      }
    }
  }
}

TEST(AccessManifests, DialogManifestDepartsForAskAndConfirm) {
  struct Row {
    std::string_view id;
    std::vector<std::string> allowed, denied;
  };
  // Rows follow the map's key order, so every allow- entry comes before every deny- entry.
  const Row rows[] = {
      {"allow-ask", {"message"}, {}},     {"allow-confirm", {"message"}, {}},
      {"allow-message", {"message"}, {}}, {"allow-open", {"open"}, {}},
      {"allow-save", {"save"}, {}},       {"deny-ask", {}, {"message"}},
      {"deny-confirm", {}, {"message"}},  {"deny-message", {}, {"message"}},
      {"deny-open", {}, {"open"}},        {"deny-save", {}, {"save"}},
  };
  const AccessManifest& dialog = manifest("dialog");
  ASSERT_EQ(dialog.permissions.size(), std::size(rows));
  auto it = dialog.permissions.begin();
  for (const Row& row : rows) {
    const auto& [id, p] = *it++;
    EXPECT_EQ(id, row.id);
    EXPECT_EQ(p.commands_allowed, row.allowed) << id;
    EXPECT_EQ(p.commands_denied, row.denied) << id;
  }
  // Message, save, open: the default set keeps its written order instead of being sorted.
  EXPECT_EQ(dialog.default_permission->permissions,
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
}

TEST(AccessManifests, ByteWiseKeyOrder) {
  const std::string version_command = permission_identifier("allow-", kShellVersionCommand);
  // Each row: keys that follow one another directly in the manifest's permission map.
  const std::pair<std::string_view, std::vector<std::string>> runs[] = {
      {"core:event", {"allow-emit", "allow-emit-to"}},
      {"core:app", {"allow-remove-data-store", "allow-remove-listener"}},
      {"core:app", {"allow-supports-multiple-windows", version_command, "allow-version"}},
      {"core:menu", {"allow-remove", "allow-remove-at"}},
      {"core:menu", {"allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"}},
      {"core:menu", {"allow-set-text", "allow-text", "deny-append"}},
      {"core:path", {"allow-resolve", "allow-resolve-directory"}},
      {"core:tray",
       {"allow-set-icon", "allow-set-icon-as-template", "allow-set-icon-with-as-template"}},
      {"core:tray", {"allow-set-temp-dir-path", "allow-set-title", "allow-set-tooltip"}},
      {"core:webview", {"allow-create-webview", "allow-create-webview-window"}},
      {"core:webview", {"allow-set-webview-zoom", "allow-webview-close"}},
      {"core:window", {"allow-set-focus", "allow-set-focusable"}},
      {"core:window", {"allow-set-max-size", "allow-set-maximizable"}},
      {"core:window", {"allow-set-size", "allow-set-size-constraints", "allow-set-skip-taskbar"}},
      {"core:window", {"allow-set-title", "allow-set-title-bar-style"}},
  };
  for (const auto& [key, run] : runs) {
    const std::vector<std::string> keys = permission_keys(manifest(key));
    const auto first = std::find(keys.begin(), keys.end(), run.front());
    ASSERT_NE(first, keys.end()) << key << " " << run.front();
    // Makes sure the slice below stays inside `keys` before it is compared with the run.
    ASSERT_GE(static_cast<std::size_t>(keys.end() - first), run.size()) << run.front();
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(run.size())), run)
        << key;
  }
  EXPECT_EQ(
      manifest("core:app").permissions.at("allow-fetch-data-store-identifiers").commands_allowed,
      std::vector<std::string>{"fetch_data_store_identifiers"});
  EXPECT_EQ(
      manifest("core:window").permissions.at("deny-set-visible-on-all-workspaces").commands_denied,
      std::vector<std::string>{"set_visible_on_all_workspaces"});
}

TEST(AccessManifests, DefaultSetsKeepTheirOwnOrder) {
  using List = std::vector<std::string>;
  // These lists are compared as vectors, so each default set must keep this exact order, which is
  // not sorted.
  const std::pair<std::string_view, List> sets[] = {
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"allow-version", "allow-name", permission_identifier("allow-", kShellVersionCommand),
        "allow-identifier", "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
        "allow-supports-multiple-windows"}},
      {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
  };
  for (const auto& [key, expected] : sets) {
    EXPECT_EQ(manifest(key).default_permission->permissions, expected) << key;
  }
}

TEST(AccessManifests, WindowDefaultSetHoldsTheGettersAndOneAction) {
  const auto& entries = manifest("core:window").default_permission->permissions;
  // The one action in the set sits last; the plain toggle-maximize permission must not be in it.
  EXPECT_EQ(entries.back(), "allow-internal-toggle-maximize");
  for (const std::string& entry : entries) {
    EXPECT_FALSE(entry.starts_with("allow-set-")) << entry;
    EXPECT_NE(entry, "allow-toggle-maximize");
  }
  // 28 distinct entries, the same count the shapes table gives for this set, so the set holds no
  // duplicates.
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()).size(), 28u);
}

// The capability of the main window, expanded through the manifests, must give exactly the
// compiled-in allowed keys.
class CapabilityResolver {
 public:
  // Keeps only a reference, so the map must outlive the resolver.
  explicit CapabilityResolver(const ManifestMap& map) : map_(map) {}

  // "manifest:identifier" is split at its last ':'; a bare identifier names a permission of
  // `own_manifest`.
  void resolve(std::string_view entry, std::string_view own_manifest) {
    // Splitting at the last colon turns "core:path:default" into manifest "core:path" with
    // identifier "default", and "core:default" into "core" with "default".
    const auto colon = entry.rfind(':');
    if (colon == std::string_view::npos) return resolve_in(own_manifest, entry);
    resolve_in(entry.substr(0, colon), entry.substr(colon + 1));
  }

  // Sorted, duplicate-free sets, so a command granted through several paths is counted once and
  // the result can be compared with the table's byte-wise key order.
  std::set<std::string> allowed, denied;

 private:
  // "default" expands the manifest's default set and a permission-set name expands that set, each
  // entry resolved again against the same manifest. Anything else must be a permission, whose
  // commands are filed under their table keys. Each ASSERT only returns from this call, so a
  // failed lookup drops that one entry.
  void resolve_in(std::string_view manifest_key, std::string_view identifier) {
    const auto m = map_.find(manifest_key);
    ASSERT_NE(m, map_.end()) << manifest_key;
    if (identifier == "default") {
      ASSERT_TRUE(m->second.default_permission) << manifest_key;
      for (const std::string& e : m->second.default_permission->permissions) {
        resolve(e, manifest_key);
      }
      return;
    }
    if (const auto set = m->second.permission_sets.find(identifier);
        set != m->second.permission_sets.end()) {
      for (const std::string& e : set->second.permissions) resolve(e, manifest_key);
      return;
    }
    const auto p = m->second.permissions.find(identifier);
    ASSERT_NE(p, m->second.permissions.end()) << manifest_key << ":" << identifier;
    for (const std::string& c : p->second.commands_allowed) allowed.insert(key(manifest_key, c));
    for (const std::string& c : p->second.commands_denied) denied.insert(key(manifest_key, c));
  }

  // The application manifest's commands stay bare ("read_text_file"). Others become "plugin:" +
  // manifest + "|" + command with any "core:" prefix removed, so core:window with title gives
  // "plugin:window|title" and dialog with open gives "plugin:dialog|open".
  static std::string key(std::string_view manifest_key, std::string_view command) {
    if (manifest_key == kAppManifestKey) return std::string(command);
    if (manifest_key.starts_with("core:")) manifest_key.remove_prefix(5);
    return "plugin:" + std::string(manifest_key) + "|" + std::string(command);
  }

  const ManifestMap& map_;
};

TEST(AccessManifests, MainWindowCapabilityResolvesToTheAllowedKeys) {
  CapabilityResolver resolver(manifests());
  // The bare "vorbeline-fs-local" has no colon, so it resolves inside the application manifest.
  for (std::string_view entry : {"core:default", "dialog:default", "vorbeline-fs-local"}) {
    resolver.resolve(entry, kAppManifestKey);
  }
  auto table = build_access_table(compiled_in_grant_patterns());
  ASSERT_TRUE(table) << table.error();
  std::vector<std::string> table_keys;
  for (const auto& [key, grants] : table->allowed) table_keys.push_back(key);
  EXPECT_EQ(std::vector<std::string>(resolver.allowed.begin(), resolver.allowed.end()), table_keys);
  EXPECT_EQ(table_keys.size(), 108u);
  std::vector<std::string> denied_keys;
  for (const auto& [key, grants] : table->denied) denied_keys.push_back(key);
  // The denied keys must match as well; both sides are empty when no permission denies anything.
  EXPECT_EQ(std::vector<std::string>(resolver.denied.begin(), resolver.denied.end()), denied_keys);
}

}  // namespace
}  // namespace vb::context
