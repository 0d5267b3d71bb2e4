/*
 * Maps base-directory names to BaseDirectory values and resolves each to a path on the XDG layout,
 * reading variables and files only through a DirectoryEnvironment. process_directory_environment
 * builds that environment from the running process. resolve_base_directory then derives the home,
 * the XDG homes, the user-dirs.dirs folders and the per-identifier app folders from it.
 */
#include "shell/plugins/base_directories.hpp"

#include <array>
#include <sstream>
#include <utility>

#include "platform/file_system.hpp"
#include "platform/process.hpp"
#include "shell/plugins/path_rules.hpp"

namespace vb::shell::plugins {
namespace {

// One table serves both directions; lookups are linear and match the names exactly.
constexpr std::array<std::pair<BaseDirectory, std::string_view>, 23> kNames{{
    {BaseDirectory::home, "home"},
    {BaseDirectory::data, "data"},
    {BaseDirectory::local_data, "localData"},
    {BaseDirectory::config, "config"},
    {BaseDirectory::cache, "cache"},
    {BaseDirectory::documents, "documents"},
    {BaseDirectory::downloads, "downloads"},
    {BaseDirectory::pictures, "pictures"},
    {BaseDirectory::videos, "videos"},
    {BaseDirectory::music, "music"},
    {BaseDirectory::desktop, "desktop"},
    {BaseDirectory::public_share, "public"},
    {BaseDirectory::templates, "templates"},
    {BaseDirectory::fonts, "fonts"},
    {BaseDirectory::runtime, "runtime"},
    {BaseDirectory::temp, "temp"},
    {BaseDirectory::executable, "executable"},
    {BaseDirectory::resources, "resources"},
    {BaseDirectory::app_data, "appData"},
    {BaseDirectory::app_local_data, "appLocalData"},
    {BaseDirectory::app_config, "appConfig"},
    {BaseDirectory::app_cache, "appCache"},
    {BaseDirectory::app_log, "appLog"},
}};

std::string unknown(BaseDirectory directory) {
  return "the " + std::string(base_directory_name(directory)) + " folder is unknown here";
}

std::string home_of(const DirectoryEnvironment& env) {
  auto home = env.variable("HOME");
  // An absolute HOME wins; otherwise the account home the environment was built with, which may be
  // empty.
  if (home && path_is_absolute(*home)) return path_normalize(*home);
  return env.home;
}

// An XDG variable counts only when it holds an absolute path; anything else is ignored.
std::string xdg_or(const DirectoryEnvironment& env, const std::string& name,
                   std::string_view fallback_under_home) {
  auto value = env.variable(name);
  if (value && path_is_absolute(*value)) return path_normalize(*value);
  // With XDG_CACHE_HOME unset or relative and home "/home/u", ".cache" gives "/home/u/.cache".
  return path_join({home_of(env), std::string(fallback_under_home)});
}

// One line of user-dirs.dirs: XDG_NAME_DIR="$HOME/Folder" or an absolute path in quotes.
std::optional<std::string> user_dir(const DirectoryEnvironment& env, std::string_view key) {
  // The file sits under the config home, so XDG_CONFIG_HOME moves it too; it is read again on
  // every lookup.
  const std::string file = path_join({xdg_or(env, "XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"});
  auto text = env.read_file(file);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    const auto start = line.find_first_not_of(" \t");
    // Blank lines and '#' comments are skipped, even after leading spaces or tabs.
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest = std::string_view(line).substr(start);
    const std::string prefix = "XDG_" + std::string(key) + "_DIR=";
    // The key matches exactly and case-sensitively, as in "XDG_DOWNLOAD_DIR=".
    if (!rest.starts_with(prefix)) continue;
    rest.remove_prefix(prefix.size());
    // Only double-quoted values count, and anything after the closing quote is ignored.
    if (rest.size() < 2 || rest.front() != '"') continue;
    const auto close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = rest.substr(1, close - 1);
    if (value.starts_with("$HOME")) {
      std::string_view tail = value.substr(5);
      // "$HOME" must be followed by nothing or '/', so "$HOMEX/a" is skipped, while "$HOME/Music"
      // joins "/Music" to the home.
      if (!tail.empty() && tail.front() != '/') continue;
      found = path_join({home_of(env), std::string(tail)});
    } else if (path_is_absolute(value)) {
      found = path_normalize(value);
    }
  }
  // There is no early break, so the last valid line for the key wins.
  return found;
}

// Unset user folders fall back as the user-dirs tools do: the desktop to ~/Desktop, others home.
std::string user_dir_or_default(const DirectoryEnvironment& env, std::string_view key) {
  if (auto dir = user_dir(env, key)) return *dir;
  if (key == "DESKTOP") return path_join({home_of(env), "Desktop"});
  return home_of(env);
}

std::string data_home(const DirectoryEnvironment& env) {
  return xdg_or(env, "XDG_DATA_HOME", ".local/share");
}

std::string in_app(std::string base, const DirectoryEnvironment& env) {
  return path_join({std::move(base), env.identifier});
}

}  // namespace

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
  for (const auto& [directory, text] : kNames) {
    if (text == name) return directory;
  }
  return std::nullopt;
}

std::string_view base_directory_name(BaseDirectory directory) {
  for (const auto& [d, text] : kNames) {
    if (d == directory) return text;
  }
  // A value absent from the table is named "?".
  return "?";
}

DirectoryEnvironment process_directory_environment(std::string identifier) {
  DirectoryEnvironment env;
  env.variable = [](const std::string& name) { return platform::environment_variable(name); };
  env.read_file = [](const std::string& path) -> std::optional<std::string> {
    auto text = platform::read_whole_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
  };
  // Without an account home this is empty, which resolve_base_directory refuses unless HOME is
  // absolute.
  env.home = platform::account_home_folder().value_or("");
  // Without an executable path the field keeps its default, so resources is then unknown and
  // bundle detection finds nothing.
  if (auto executable = platform::executable_path()) env.executable_path = std::move(*executable);
  env.identifier = std::move(identifier);
  return env;
}

Result<std::string> resolve_base_directory(BaseDirectory directory,
                                           const DirectoryEnvironment& env) {
  const std::string home = home_of(env);
  // A home is required for every directory, even runtime and temp, which do not use it.
  if (home.empty()) return fail(unknown(directory));
  switch (directory) {
    case BaseDirectory::home:
      return home;
    case BaseDirectory::data:
    // data and local_data resolve to the same folder, as do app_data and app_local_data.
    case BaseDirectory::local_data:
      return data_home(env);
    case BaseDirectory::config:
      return xdg_or(env, "XDG_CONFIG_HOME", ".config");
    case BaseDirectory::cache:
      return xdg_or(env, "XDG_CACHE_HOME", ".cache");
    case BaseDirectory::documents:
      return user_dir_or_default(env, "DOCUMENTS");
    case BaseDirectory::downloads:
      return user_dir_or_default(env, "DOWNLOAD");
    case BaseDirectory::pictures:
      return user_dir_or_default(env, "PICTURES");
    case BaseDirectory::videos:
      return user_dir_or_default(env, "VIDEOS");
    case BaseDirectory::music:
      return user_dir_or_default(env, "MUSIC");
    case BaseDirectory::desktop:
      return user_dir_or_default(env, "DESKTOP");
    case BaseDirectory::public_share:
      return user_dir_or_default(env, "PUBLICSHARE");
    case BaseDirectory::templates:
      return user_dir_or_default(env, "TEMPLATES");
    case BaseDirectory::fonts:
      return path_join({data_home(env), "fonts"});
    case BaseDirectory::runtime: {
      auto value = env.variable("XDG_RUNTIME_DIR");
      // Runtime has no fallback: unset or relative is an error.
      if (!value || !path_is_absolute(*value)) return fail(unknown(directory));
      return path_normalize(*value);
    }
    case BaseDirectory::temp: {
      auto value = env.variable("TMPDIR");
      if (value && path_is_absolute(*value)) return path_normalize(*value);
      return std::string("/tmp");
    }
    case BaseDirectory::executable: {
      auto value = env.variable("XDG_BIN_HOME");
      if (value && path_is_absolute(*value)) return path_normalize(*value);
      // With home "/home/u" and no absolute XDG_BIN_HOME, this is "/home/u/.local/bin".
      return path_join({home, ".local/bin"});
    }
    case BaseDirectory::resources: {
      if (!path_is_absolute(env.executable_path)) return fail(unknown(directory));
      // The folder holding the executable, "/usr/bin" for "/usr/bin/app".
      return path_dirname(env.executable_path);
    }
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      // App folders append the identifier to the base, "/home/u/.local/share/ID" for identifier
      // ID.
      return in_app(data_home(env), env);
    case BaseDirectory::app_config:
      return in_app(xdg_or(env, "XDG_CONFIG_HOME", ".config"), env);
    case BaseDirectory::app_cache:
      return in_app(xdg_or(env, "XDG_CACHE_HOME", ".cache"), env);
    case BaseDirectory::app_log:
      // Logs go in a "logs" folder inside the app data folder.
      return path_join({in_app(data_home(env), env), "logs"});
  }
  // Reached only for a value no case matches.
  return fail(unknown(directory));
}

}  // namespace vb::shell::plugins
