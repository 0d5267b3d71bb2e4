/*
 * Builds the map of access manifests from the shared command lists. It makes one manifest for the
 * application's own commands, a "core" manifest that is only a default set, one manifest per core
 * plugin, and the dialog manifest with extra permissions. Each plugin manifest gets an allow- and
 * a deny- permission per command and a default set of allow- identifiers. insert_permission keys
 * permissions by identifier, so a later insert with the same identifier replaces the earlier one.
 */
#include "context/access_manifests.hpp"

#include "context/access_manifest_lists.hpp"
#include "shell/shell_names.hpp"

namespace vb::context {
namespace {

using shell::AccessManifest;
using shell::AccessPermission;
using shell::AccessPermissionSet;
using shell::ManifestMap;
using shell::permission_identifier;

using manifest_lists::kAppCommands;
using manifest_lists::kCoreDefaultSet;
using manifest_lists::kCorePlugins;
using manifest_lists::kDialog;
using manifest_lists::Names;
using manifest_lists::PluginCommands;

// A permission beside the one-command pairs of the rule.
struct Departure {
  // The permission's full identifier, stored as given with no prefix added.
  std::string_view identifier;
  std::string_view allowed;  // one command, or empty
  std::string_view denied;   // one command, or empty
};

// The page's ask and confirm dialogs go through `message`; their permissions say so.
constexpr Departure kDialogDepartures[] = {
    {"allow-ask", "message", {}},
    {"allow-confirm", "message", {}},
    {"deny-ask", {}, "message"},
    {"deny-confirm", {}, "message"},
};

// Builds a permission with at most one allowed and one denied command; an empty view adds nothing,
// so {} stands for none.
AccessPermission make_permission(std::string identifier, std::string_view allowed,
                                 std::string_view denied) {
  AccessPermission permission;
  permission.identifier = std::move(identifier);
  if (!allowed.empty()) permission.commands_allowed.emplace_back(allowed);
  if (!denied.empty()) permission.commands_denied.emplace_back(denied);
  return permission;
}

void insert_permission(AccessManifest& manifest, AccessPermission permission) {
  // The key is copied first because the permission is moved in the same call, and the move could
  // empty its identifier before the key is read.
  std::string key = permission.identifier;
  manifest.permissions.insert_or_assign(std::move(key), std::move(permission));
}

// Keeps the names as they are, with no allow- prefix, because the core set lists other manifests'
// default sets rather than commands.
AccessPermissionSet default_set(Names entries) {
  return AccessPermissionSet{"default", "",
                             std::vector<std::string>(entries.begin(), entries.end())};
}

// Two permissions per command: "allow-" allows it alone, "deny-" denies it alone.
AccessManifest plugin_manifest(const PluginCommands& plugin) {
  AccessManifest manifest;
  // The set's entries are permission identifiers, so each default command becomes its allow-
  // identifier, in the list's order.
  AccessPermissionSet set{"default", "", {}};
  for (std::string_view command : plugin.default_set) {
    set.permissions.push_back(permission_identifier("allow-", command));
  }
  manifest.default_permission = std::move(set);
  for (std::string_view command : plugin.commands) {
    insert_permission(manifest,
                      make_permission(permission_identifier("allow-", command), command, {}));
  }
  // The deny- permissions come in a second pass, after every allow- one.
  for (std::string_view command : plugin.commands) {
    insert_permission(manifest,
                      make_permission(permission_identifier("deny-", command), {}, command));
  }
  return manifest;
}

}  // namespace

ManifestMap build_access_manifests() {
  ManifestMap manifests;

  AccessManifest app;
  // One permission allows all thirteen application commands; the app manifest's default permission
  // is left untouched.
  AccessPermission fs_local;
  fs_local.identifier = std::string(kAppPermission);
  fs_local.commands_allowed.assign(std::begin(kAppCommands), std::end(kAppCommands));
  insert_permission(app, std::move(fs_local));
  manifests.insert_or_assign(std::string(shell::kAppManifestKey), std::move(app));

  AccessManifest core;
  core.default_permission = default_set(kCoreDefaultSet);
  manifests.insert_or_assign("core", std::move(core));

  for (const PluginCommands& plugin : kCorePlugins) {
    manifests.insert_or_assign(std::string(plugin.manifest_key), plugin_manifest(plugin));
  }

  // The dialog starts as a normal plugin manifest, and the departures are added afterwards, so
  // allow-ask and the others sit beside allow-message and deny-message; a departure sharing a
  // generated identifier would replace it.
  AccessManifest dialog = plugin_manifest(kDialog);
  for (const Departure& departure : kDialogDepartures) {
    insert_permission(dialog, make_permission(std::string(departure.identifier), departure.allowed,
                                              departure.denied));
  }
  manifests.insert_or_assign(std::string(kDialog.manifest_key), std::move(dialog));
  return manifests;
}

}  // namespace vb::context
