#include "context/access_grants.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "context/access_manifest_lists.hpp"
#include "context/constants.hpp"

namespace vb::context {
namespace {

using manifest_lists::kAppCommands;
using manifest_lists::kCoreDefaultSet;
using manifest_lists::kCorePlugins;
using manifest_lists::kDialog;
using manifest_lists::PluginCommands;
using shell::AccessTable;
using shell::CommandGrant;
using shell::LocalOrigin;
using shell::RemoteOrigin;

// One command that the main window's capability grants: the plugin that serves it (empty for
// the program's own) and its name.
struct GrantedCommand {
  std::string_view plugin;
  std::string_view command;
};

// "core:menu" is called as the plugin "menu", "dialog" as "dialog".
constexpr std::string_view plugin_name(std::string_view manifest_key) {
  constexpr std::string_view core = "core:";
  return manifest_key.starts_with(core) ? manifest_key.substr(core.size()) : manifest_key;
}

// The core manifest whose default set an entry of the "core" default set names
// ("core:path:default"). An entry that names no manifest stops the build.
consteval const PluginCommands& named_default_set(std::string_view entry) {
  constexpr std::string_view suffix = ":default";
  for (const PluginCommands& plugin : kCorePlugins) {
    if (entry.size() == plugin.manifest_key.size() + suffix.size() &&
        entry.starts_with(plugin.manifest_key) && entry.ends_with(suffix))
      return plugin;
  }
  throw "a core default set names no core manifest";
}

// The key text in up to four pieces: the bare name, or "plugin:", plugin, "|", name.
constexpr std::array<std::string_view, 4> key_pieces(const GrantedCommand& granted) {
  if (granted.plugin.empty()) return {granted.command, {}, {}, {}};
  return {"plugin:", granted.plugin, "|", granted.command};
}

// Byte-wise order of the two keys, without building their texts.
constexpr bool key_less(const GrantedCommand& a, const GrantedCommand& b) {
  const auto pa = key_pieces(a), pb = key_pieces(b);
  std::size_t ia = 0, oa = 0, ib = 0, ob = 0;
  for (;;) {
    while (ia < pa.size() && oa == pa[ia].size()) ++ia, oa = 0;
    while (ib < pb.size() && ob == pb[ib].size()) ++ib, ob = 0;
    if (ia == pa.size() || ib == pb.size()) return ia == pa.size() && ib != pb.size();
    const auto ca = static_cast<unsigned char>(pa[ia][oa++]);
    const auto cb = static_cast<unsigned char>(pb[ib][ob++]);
    if (ca != cb) return ca < cb;
  }
}

constexpr bool same_key(const GrantedCommand& a, const GrantedCommand& b) {
  return !key_less(a, b) && !key_less(b, a);
}

consteval std::size_t granted_count() {
  std::size_t count = std::size(kAppCommands) + kDialog.default_set.size();
  for (std::string_view entry : kCoreDefaultSet)
    count += named_default_set(entry).default_set.size();
  return count;
}

// The main window's capability resolved through the manifest lists: the application
// permission, the default sets that the "core" default set names, and the dialog default set;
// in key order, the order in which the table is filled.
consteval std::array<GrantedCommand, granted_count()> resolve_main_window_capability() {
  std::array<GrantedCommand, granted_count()> granted{};
  std::size_t n = 0;
  for (std::string_view command : kAppCommands) granted[n++] = {{}, command};
  for (std::string_view entry : kCoreDefaultSet) {
    const PluginCommands& plugin = named_default_set(entry);
    for (std::string_view command : plugin.default_set)
      granted[n++] = {plugin_name(plugin.manifest_key), command};
  }
  for (std::string_view command : kDialog.default_set)
    granted[n++] = {plugin_name(kDialog.manifest_key), command};
  std::sort(granted.begin(), granted.end(), key_less);
  return granted;
}

constexpr auto kGranted = resolve_main_window_capability();
// The table's map would silently keep one grant list of a repeated key.
static_assert(std::adjacent_find(kGranted.begin(), kGranted.end(), same_key) == kGranted.end(),
              "two granted commands share a key");

std::string plugin_key(std::string_view plugin, std::string_view command) {
  if (plugin.empty()) return std::string(command);
  std::string key = "plugin:";
  key.reserve(key.size() + plugin.size() + 1 + command.size());
  key.append(plugin).append("|").append(command);
  return key;
}

Result<std::vector<url::Glob>> one_glob(std::string_view text) {
  auto glob = url::Glob::compile(text);
  if (!glob) return fail(std::move(glob).error());
  std::vector<url::Glob> globs;
  globs.push_back(std::move(*glob));
  return globs;
}

Result<CommandGrant> remote_grant(std::string_view pattern_text, std::string_view window_glob) {
  auto pattern = url::UrlPattern::compile_with_wildcard_defaults(pattern_text);
  if (!pattern) return fail(std::move(pattern).error());
  auto windows = one_glob(window_glob);
  if (!windows) return fail(std::move(windows).error());
  return CommandGrant{RemoteOrigin{std::string(pattern_text), std::move(*pattern)},
                      std::move(*windows),
                      {},
                      std::nullopt};
}

Result<std::vector<CommandGrant>> grants_of_one_key(const GrantPatternTexts& patterns) {
  std::vector<CommandGrant> grants;
  grants.reserve(3);
  auto local_windows = one_glob(patterns.window_glob);
  if (!local_windows) return fail(std::move(local_windows).error());
  grants.push_back(CommandGrant{LocalOrigin{}, std::move(*local_windows), {}, std::nullopt});
  for (const std::string* text : {&patterns.loopback_pattern, &patterns.maker_site_pattern}) {
    auto grant = remote_grant(*text, patterns.window_glob);
    if (!grant) return fail(std::move(grant).error());
    grants.push_back(std::move(*grant));
  }
  return grants;
}

}  // namespace

GrantPatternTexts compiled_in_grant_patterns() {
  return GrantPatternTexts{std::string(kMainWindowLabel), "http://127.0.0.1:8080/*",
                           "https://" + std::string(kMakerHost) + "/*"};
}

std::vector<std::string> allowed_command_keys() {
  std::vector<std::string> keys;
  keys.reserve(kGranted.size());
  for (const GrantedCommand& granted : kGranted)
    keys.push_back(plugin_key(granted.plugin, granted.command));
  return keys;
}

Result<AccessTable> build_access_table(const GrantPatternTexts& patterns) {
  AccessTable table;
  for (std::string& key : allowed_command_keys()) {
    auto grants = grants_of_one_key(patterns);
    if (!grants) return fail(std::move(grants).error());
    table.allowed.insert_or_assign(std::move(key), std::move(*grants));
  }
  table.app_has_manifest = true;
  return table;
}

}  // namespace vb::context
