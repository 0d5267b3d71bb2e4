// The program's grants: the access table its capability resolves to.
#include <gtest/gtest.h>

#include <algorithm>

#include "context/access_grants.hpp"
#include "context/constants.hpp"
#include "shell/access/access_table.hpp"
#include "shell/shell_names.hpp"

namespace vb::context {
namespace {

using shell::AccessTable;
using shell::CommandGrant;
using shell::kShellVersionCommand;
using shell::LocalOrigin;
using shell::RemoteOrigin;

// Builds the table once, on first use, from the compiled-in grant patterns. If building fails, it
// records a non-fatal failure and returns an empty table, so the tests then fail on their size
// checks instead of dereferencing an error.
const AccessTable& table() {
  static const AccessTable built = [] {
    auto t = build_access_table(compiled_in_grant_patterns());
    EXPECT_TRUE(t) << t.error();
    return t ? std::move(*t) : AccessTable{};
  }();
  return built;
}

TEST(AccessTable, EveryKeyHasTheSameThreeGrants) {
  const std::string maker = "https://" + std::string(kMakerHost) + "/*";
  ASSERT_EQ(table().allowed.size(), 108u);
  std::size_t grants = 0;
  // The map is checked case by case: each of the 108 keys holds a local origin first, then the
  // loopback pattern, then the maker's host pattern.
  for (const auto& [key, list] : table().allowed) {
    ASSERT_EQ(list.size(), 3u) << key;
    grants += list.size();
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(list[0].origin)) << key;
    ASSERT_TRUE(std::holds_alternative<RemoteOrigin>(list[1].origin)) << key;
    ASSERT_TRUE(std::holds_alternative<RemoteOrigin>(list[2].origin)) << key;
    EXPECT_EQ(std::get<RemoteOrigin>(list[1].origin).pattern_text, "http://127.0.0.1:8080/*");
    EXPECT_EQ(std::get<RemoteOrigin>(list[2].origin).pattern_text, maker);
    // Every grant is limited to the "main" window, with no webview patterns and no scope.
    for (const CommandGrant& grant : list) {
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].text(), "main");
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope);
    }
  }
  // 108 keys times 3 grants each.
  EXPECT_EQ(grants, 324u);
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().global_scopes.empty());
  EXPECT_TRUE(table().app_has_manifest);
}

TEST(AccessTable, KeysComeInByteWiseOrderAndGroups) {
  const std::vector<std::string> listed = allowed_command_keys();
  // Sorted with no equal neighbours means strictly increasing, so there are no duplicate keys.
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());

  std::vector<std::string> keys;
  for (const auto& [key, grants] : table().allowed) keys.push_back(key);
  EXPECT_EQ(keys, listed);
  ASSERT_EQ(keys.size(), 108u);
  // Byte-wise, "pick…" sorts before "plug…" because 'i' < 'l', so application commands can sit
  // among the plugin keys. "read_text_file" comes after every "plugin:" key because 'r' > 'p'.
  EXPECT_EQ(keys[9], "pick_open_path");
  EXPECT_EQ(keys[10], "plugin:app|bundle_type");
  EXPECT_EQ(keys[104], "plugin:window|title");
  EXPECT_EQ(keys[105], "read_text_file");

  const std::pair<std::string_view, std::size_t> groups[] = {
      {"plugin:app|", 8},       {"plugin:dialog|", 3}, {"plugin:event|", 4},
      {"plugin:image|", 5},     {"plugin:menu|", 22},  {"plugin:path|", 8},
      {"plugin:resources|", 1}, {"plugin:tray|", 12},  {"plugin:webview|", 4},
      {"plugin:window|", 28},
  };
  std::size_t plugin_keys = 0;
  for (const auto& group : groups) {
    const std::string_view prefix = group.first;
    const auto n = std::count_if(keys.begin(), keys.end(),
                                 [prefix](const std::string& k) { return k.starts_with(prefix); });
    EXPECT_EQ(static_cast<std::size_t>(n), group.second) << prefix;
    plugin_keys += group.second;
  }
  // 8+3+4+5+22+8+1+12+4+28 = 95 plugin keys; 108 - 95 leaves 13.
  EXPECT_EQ(plugin_keys, 95u);  // and 13 application commands

  const auto at = [&](std::string_view k) { return std::find(keys.begin(), keys.end(), k); };
  // A key sorts before every longer key it prefixes. At the first difference, 'a' < 'w', and '_'
  // (0x5F) < 's' (0x73) puts "set_as_window_menu" first.
  EXPECT_LT(at("plugin:tray|set_icon"), at("plugin:tray|set_icon_as_template"));
  EXPECT_LT(at("plugin:tray|set_icon_as_template"), at("plugin:tray|set_icon_with_as_template"));
  EXPECT_LT(at("plugin:menu|set_as_window_menu"), at("plugin:menu|set_as_windows_menu_for_nsapp"));
  EXPECT_NE(at("plugin:app|" + std::string(kShellVersionCommand)), keys.end());
}

}  // namespace
}  // namespace vb::context
