// The plugins' command lists against the program's grant data: every granted plugin command has
// a handler and every handler is granted; the page script names only listed commands.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "context/access_grants.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/plugins/core_plugins_script.hpp"
#include "shell/plugins/dialog_plugin.hpp"
#include "shell/plugins/page_functions.hpp"
#if VB_WITH_GTK_PLUGINS
#include "shell/gtk/plugins/gtk_plugins.hpp"
#endif

namespace vb::shell::plugins {
namespace {

// Granted, and deliberately served by no plugin: its keys are answered as unknown commands.
const std::set<std::string> kAbsentPlugins = {"tray"};
// Served by the toolkit's plugins, which a build without one does not have.
const std::set<std::string> kToolkitPlugins = {"webview", "window"};

// Without the toolkit, the logic plugins are built from an environment with no variables or files
// and a default product. The dialog plugin is added in both builds.
std::vector<PluginCommands> every_list() {
#if VB_WITH_GTK_PLUGINS
  std::vector<PluginCommands> lists = gtk::core_plugin_lists(nullptr);
#else
  DirectoryEnvironment env;
  env.variable = [](const std::string&) { return std::optional<std::string>(); };
  env.read_file = [](const std::string&) { return std::optional<std::string>(); };
  std::vector<PluginCommands> lists = logic_plugin_lists(nullptr, env, ProductInfo{});
#endif
  lists.push_back(dialog_plugin(""));
  return lists;
}

std::string plugin_of(const std::string& key) {
  // Skips the 7 characters of "plugin:" and stops at the bar: "plugin:menu|new" gives "menu".
  return key.substr(7, key.find('|') - 7);
}

TEST(PluginGrants, EveryGrantedCommandHasAHandlerAndEveryHandlerIsGranted) {
  std::set<std::string> listed;
  std::set<std::string> plugins;
  for (const PluginCommands& list : every_list()) {
    plugins.insert(std::string(list.plugin));
    for (const CommandRecord& record : list.commands) {
      // Each plugin and command pair may be listed only once across all lists.
      EXPECT_TRUE(listed.insert(command_key(list.plugin, record.name)).second)
          << "listed twice: " << command_key(list.plugin, record.name);
    }
  }
  std::set<std::string> granted;
  for (const std::string& key : context::allowed_command_keys()) {
    if (!key.starts_with("plugin:")) continue;
    const std::string plugin = plugin_of(key);
    // A plugin that is granted but deliberately unserved must really have no list. Its keys are
    // left out of `granted` so they do not count as unserved.
    if (kAbsentPlugins.contains(plugin)) {
      EXPECT_FALSE(plugins.contains(plugin)) << plugin;
      continue;
    }
    // Without the toolkit, its plugins' grants have no handler in this build and are skipped.
    if (!VB_WITH_GTK_PLUGINS && kToolkitPlugins.contains(plugin)) continue;
    granted.insert(key);
  }
  std::vector<std::string> unserved;
  // Both sets are sorted, as `set_difference` needs. Grants minus handlers are the unserved keys,
  // and handlers minus grants are the ungranted ones.
  std::ranges::set_difference(granted, listed, std::back_inserter(unserved));
  EXPECT_EQ(unserved, std::vector<std::string>{}) << "granted without a handler";
  std::vector<std::string> ungranted;
  std::ranges::set_difference(listed, granted, std::back_inserter(ungranted));
  EXPECT_EQ(ungranted, std::vector<std::string>{}) << "a handler the grants do not reach";
  // Stops the two comparisons from passing when no plugin grants were found at all.
  EXPECT_FALSE(granted.empty());
}

TEST(PluginGrants, PageFunctionsAreIdentifiersOncePerPlugin) {
  const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
  // A parameter may start with "..." to take the rest of the arguments.
  const std::regex param("(\\.\\.\\.)?[A-Za-z_][A-Za-z0-9_]*");
  for (const PluginCommands& list : every_list()) {
    std::set<std::string_view> names;
    for (const CommandRecord& record : list.commands) {
      // Command names are lower case with underscores only.
      EXPECT_TRUE(std::regex_match(std::string(record.name), std::regex("[a-z_]+"))) << record.name;
      // A record with no page name gets no page function, so it has nothing further to check.
      if (record.page.name.empty()) continue;
      EXPECT_TRUE(std::regex_match(std::string(record.page.name), identifier)) << record.page.name;
      // Page names must be unique within a plugin; the same name may appear in different plugins.
      EXPECT_TRUE(names.insert(record.page.name).second) << list.plugin << "." << record.page.name;
      for (std::size_t i = 0; i < record.page.params.size(); ++i) {
        const std::string p(record.page.params[i]);
        EXPECT_TRUE(std::regex_match(p, param)) << record.name << ": " << p;
        EXPECT_TRUE(!p.starts_with("...") || i + 1 == record.page.params.size())
            << record.name << ": only the last parameter takes the rest";
      }
    }
  }
}

// The hand-written functions reach commands only through `keys`, and only listed ones.
TEST(PluginGrants, HandWrittenFunctionsNameListedCommands) {
  std::set<std::string> listed;
  for (const PluginCommands& list : every_list()) {
    for (const CommandRecord& record : list.commands) {
      listed.insert(std::string(list.plugin) + "." + std::string(record.name));
    }
  }
  const std::string script(core_plugins_hand_written_script());
  // The script must build keys through `keys` and never write "plugin:" itself.
  EXPECT_EQ(script.find("plugin:"), std::string::npos) << "a key written out by hand";
  // Groups 1 and 2 capture the plugin and command, joined with "." to match the entries in
  // `listed`.
  const std::regex use("keys\\.([A-Za-z_]+)\\.([A-Za-z_]+)");
  std::size_t uses = 0;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), use);
       it != std::sregex_iterator(); ++it, ++uses) {
    EXPECT_TRUE(listed.contains((*it)[1].str() + "." + (*it)[2].str())) << (*it)[0].str();
  }
  // Guards against the pattern matching nothing, which would let the loop pass empty.
  EXPECT_GT(uses, 0u);
}

TEST(PageFunctions, EachShapeOfFunction) {
  const PluginCommands list{"p",
                            {
                                {"plain", {"plain"}, JsonHandler()},
                                {"two_keys", {"twoKeys", {"a", "b"}}, JsonHandler()},
                                {"rest", {"rest", {"first", "...more"}}, JsonHandler()},
                                {"hidden", {}, JsonHandler()},
                            }};
  // Every command gets a key entry, hidden ones included. A function is made only for a page name:
  // with no parameters it takes an args object defaulting to {}, with named parameters it passes
  // them as object shorthand, and a rest parameter is sent under its name without the dots.
  const std::string script = page_functions_script({&list, 1}, "(function () {})");
  const std::string expected[] = {
      R"(plain: "plugin:p|plain",)",
      R"(hidden: "plugin:p|hidden",)",
      R"(plain: (args) => invoke("plugin:p|plain", args || {}),)",
      R"(twoKeys: (a, b) => invoke("plugin:p|two_keys", { a, b }),)",
      R"(rest: (first, ...more) => invoke("plugin:p|rest", { first, more }),)",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
  }
  // The hidden command has a key but no function.
  EXPECT_EQ(script.find("hidden: ("), std::string::npos) << script;
}

}  // namespace
}  // namespace vb::shell::plugins
