/*
 * Tests how named base directories resolve against a DirectoryEnvironment. That environment is a
 * set of injectable lookups: variable, read_file, a fixed home, the executable path and the app
 * identifier. fake builds one from maps, so no case touches the real environment. The expected
 * values show that XDG variables override the HOME-based defaults. Named folders come from
 * user-dirs.dirs under the config directory, and relative values are ignored in favour of the
 * defaults.
 */
#include "shell/plugins/base_directories.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vb::shell::plugins {
namespace {

DirectoryEnvironment fake(std::map<std::string, std::string> vars,
                          std::map<std::string, std::string> files = {}) {
  DirectoryEnvironment env;
  // The maps are captured by value, so the lookups stay valid after fake returns.
  env.variable = [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  env.read_file = [files](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // This home is the fallback when HOME is unset or relative, as RelativeValuesAreIgnored expects.
  env.home = "/passwd/home";
  env.executable_path = "/opt/zv/bin/zelvanto-vorbeline";
  env.identifier = "com.zelvanto.vorbeline";
  return env;
}

struct Case {
  const char* name;
  const char* unset;  // with only HOME=/h
  const char* set;    // with the XDG variables below
};

TEST(BaseDirectories, XdgVariablesSetAndUnset) {
  const auto bare = fake({{"HOME", "/h"}});
  const auto xdg = fake({{"HOME", "/h"},
                         {"XDG_DATA_HOME", "/x/data"},
                         {"XDG_CONFIG_HOME", "/x/config"},
                         {"XDG_CACHE_HOME", "/x/cache/"},
                         {"XDG_RUNTIME_DIR", "/run/user/7"},
                         {"XDG_BIN_HOME", "/x/bin"},
                         {"TMPDIR", "/x/tmp"}},
                        {{"/x/config/user-dirs.dirs",
                          "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                          "XDG_DOWNLOAD_DIR=\"/srv/dl\"\nXDG_MUSIC_DIR=\"relative\"\n"}});
  // For cache, XDG_CACHE_HOME is "/x/cache/" yet "/x/cache" is expected, so a trailing slash is
  // dropped. For documents, "$HOME" expands to "/h". Without the file, named folders other than
  // desktop fall back to home. runtime has no default and resolves to an error.
  const Case cases[] = {
      {"home", "/h", "/h"},
      {"data", "/h/.local/share", "/x/data"},
      {"localData", "/h/.local/share", "/x/data"},
      {"config", "/h/.config", "/x/config"},
      {"cache", "/h/.cache", "/x/cache"},
      {"documents", "/h", "/h/Dokumente"},
      {"downloads", "/h", "/srv/dl"},
      {"music", "/h", "/h"},  // a relative entry is ignored
      {"desktop", "/h/Desktop", "/h/Desktop"},
      {"fonts", "/h/.local/share/fonts", "/x/data/fonts"},
      {"runtime", nullptr, "/run/user/7"},
      {"temp", "/tmp", "/x/tmp"},
      {"executable", "/h/.local/bin", "/x/bin"},
      {"resources", "/opt/zv/bin", "/opt/zv/bin"},
      {"appData", "/h/.local/share/com.zelvanto.vorbeline", "/x/data/com.zelvanto.vorbeline"},
      {"appConfig", "/h/.config/com.zelvanto.vorbeline", "/x/config/com.zelvanto.vorbeline"},
      {"appCache", "/h/.cache/com.zelvanto.vorbeline", "/x/cache/com.zelvanto.vorbeline"},
      {"appLog", "/h/.local/share/com.zelvanto.vorbeline/logs",
       "/x/data/com.zelvanto.vorbeline/logs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto directory = base_directory_from_name(c.name);
    ASSERT_TRUE(directory);
    // Each name must round-trip through base_directory_from_name and back.
    EXPECT_EQ(base_directory_name(*directory), c.name);
    auto unset = resolve_base_directory(*directory, bare);
    // A nullptr in the table means resolution must fail; so far only runtime does.
    ASSERT_EQ(unset.has_value(), c.unset != nullptr);
    if (c.unset) {
      EXPECT_EQ(*unset, c.unset);
    }
    auto set = resolve_base_directory(*directory, xdg);
    // On failure the error text is printed, to show which lookup refused.
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(*set, c.set);
  }
  // Names are matched case-sensitively, so "Home" is unknown.
  EXPECT_FALSE(base_directory_from_name("Home"));
}

TEST(BaseDirectories, RelativeValuesAreIgnored) {
  const auto env =
      fake({{"HOME", "relative"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_RUNTIME_DIR", "r"}});
  // HOME="relative" is ignored, so env.home is used; config then joins ".config" onto it, while
  // runtime has no fallback and stays unresolved.
  EXPECT_EQ(*resolve_base_directory(BaseDirectory::home, env), "/passwd/home");
  EXPECT_EQ(*resolve_base_directory(BaseDirectory::config, env), "/passwd/home/.config");
  EXPECT_FALSE(resolve_base_directory(BaseDirectory::runtime, env));
}

}  // namespace
}  // namespace vb::shell::plugins
