#pragma once
// The shell's base folders on a free desktop: XDG base-directory variables, the user-dirs file,
// and the application's own folders under its identifier.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::shell::plugins {

enum class BaseDirectory {
  home,
  data,
  local_data,
  config,
  cache,
  documents,
  downloads,
  pictures,
  videos,
  music,
  desktop,
  public_share,
  templates,
  fonts,
  runtime,
  temp,
  executable,
  resources,
  app_data,
  app_local_data,
  app_config,
  app_cache,
  app_log,
};

// The page's name of each folder ("home", "localData", "appLog", ...).
std::optional<BaseDirectory> base_directory_from_name(std::string_view name);
std::string_view base_directory_name(BaseDirectory directory);

// What the rules read, so that they can be tried without touching the real environment.
struct DirectoryEnvironment {
  std::function<std::optional<std::string>(const std::string&)> variable;
  std::function<std::optional<std::string>(const std::string&)> read_file;
  std::string home;             // used when HOME is unset or relative
  std::string executable_path;  // the running program's absolute path
  std::string identifier;
};

// The process's own environment; `identifier` names the application's folders.
DirectoryEnvironment process_directory_environment(std::string identifier);

Result<std::string> resolve_base_directory(BaseDirectory directory,
                                           const DirectoryEnvironment& env);

}  // namespace vb::shell::plugins
