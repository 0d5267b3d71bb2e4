/*
 * Builds the "app" plugin's command list over shared plugin state: each entry pairs a command
 * name, its argument names and a JSON handler that reads the product facts or the host. The
 * listener commands add or drop a page handler on the application events for the calling web view.
 * detect_bundle_type inspects the environment anew on every bundle_type call.
 */
#include "shell/plugins/app_plugin.hpp"

#include "base/try.hpp"
#include "shell/plugins/arg_readers.hpp"
#include "shell/plugins/event_delivery.hpp"
#include "shell/plugins/path_rules.hpp"
#include "shell/settings/semver.hpp"
#include "shell/shell_names.hpp"

namespace vb::shell::plugins {

std::optional<std::string> detect_bundle_type(const DirectoryEnvironment& env,
                                              std::string_view package_name) {
  // A relative APPIMAGE is ignored, and this check comes before the package database.
  if (auto image = env.variable("APPIMAGE"); image && path_is_absolute(*image)) {
    return std::string("appimage");
  }
  // Only executables under /usr/ are looked up in the package database.
  if (!env.executable_path.starts_with("/usr/")) return std::nullopt;
  const std::string package(package_name);
  // Underscores become dashes, so "my_app" is tried as "my-app" first, then as given; a name
  // without underscores is read twice.
  std::string dashed = package;
  for (char& c : dashed) {
    if (c == '_') c = '-';
  }
  for (const std::string& name : {dashed, package}) {
    auto list = env.read_file("/var/lib/dpkg/info/" + name + ".list");
    // The newline makes the path end a line, so a listed "/usr/bin/app2" does not match
    // "/usr/bin/app".
    if (list && list->find(env.executable_path + "\n") != std::string::npos) {
      return std::string("deb");
    }
  }
  return std::nullopt;
}

PluginCommands app_plugin(const StatePtr& state) {
  return {
      "app",
      {
          {"version", {"version"}, JsonHandler([state](const PageInvocation&) -> Result<Json> {
             return Json(semver_text(state->product.version));
           })},
          {"name", {"name"}, JsonHandler([state](const PageInvocation&) -> Result<Json> {
             return Json(state->product.name);
           })},
          {kShellVersionCommand,
           {"tramaVersion"},
           JsonHandler([](const PageInvocation&) -> Result<Json> {
             return Json(std::string(kShellVersion));
           })},
          {"identifier",
           {"identifier"},
           JsonHandler([state](const PageInvocation&) -> Result<Json> {
             return Json(state->host->identifier());
           })},
          {"bundle_type",
           {"bundleType"},
           JsonHandler([state](const PageInvocation&) -> Result<Json> {
             auto type = detect_bundle_type(state->env, state->product.package_name);
             // When no type is detected, the answer is JSON null.
             return type ? Json(*type) : Json(nullptr);
           })},
          {"supports_multiple_windows",
           {"supportsMultipleWindows"},
           JsonHandler([](const PageInvocation&) -> Result<Json> { return Json(true); })},
          // Reached through the hand-written onEvent.
          {"register_listener",
           {},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(event, read_event_name(call));
             VB_TRY(handler, read_u32(call.command, "handler", call));
             VB_TRY(listener, state->app_events.listen(*event, call.webview, *handler));
             // The page gets null whatever the listen call produced.
             return Json(nullptr);
           })},
          {"remove_listener", {}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(event, read_event_name(call));
             VB_TRY(handler, read_u32(call.command, "handler", call));
             // Removal is keyed by event name, handler number and this web view.
             state->app_events.unlisten_handler(*event, *handler, *call.webview);
             return Json(nullptr);
           })},
      },
  };
}

}  // namespace vb::shell::plugins
