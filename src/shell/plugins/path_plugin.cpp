/*
 * Exposes the path rules to pages as the "path" plugin. Each command reads its string arguments,
 * hands them to a pure function from path_rules and returns the text or the rule's error. Only
 * resolve_directory reads the environment, through state->env, and only resolve reads the
 * process's current folder. Each page function is declared with its parameter list, so `resolve`
 * and `join` take any number of strings.
 */
#include "shell/plugins/path_plugin.hpp"

#include "base/try.hpp"
#include "platform/process.hpp"
#include "shell/ipc_args.hpp"
#include "shell/plugins/arg_readers.hpp"
#include "shell/plugins/path_rules.hpp"

namespace vb::shell::plugins {
namespace {

// Relative parts resolve against the current folder; "/" when the system cannot tell it.
std::string current_directory() {
  // Read on every call, so a change of the process's folder shows in the next resolve.
  auto folder = platform::current_folder();
  return folder ? std::move(*folder) : std::string("/");
}

// The call's `path`, through `rule`.
template <class Rule>
JsonHandler on_path(Rule rule) {
  // Wraps a rule that needs only the `path` string argument; errors from reading it or from the
  // rule are passed on.
  return [rule](const PageInvocation& call) -> Result<Json> {
    VB_TRY(path, ipc_read_string_arg("path", call));
    return rule(*path);
  };
}

}  // namespace

PluginCommands path_plugin(const StatePtr& state) {
  return {
      "path",
      {
          {"resolve_directory",
           {"resolveDirectory", {"directory", "path"}},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             // The folder name is checked before `path` is read or the base is resolved, so a bad
             // name is reported first.
             VB_TRY(name, ipc_read_string_arg("directory", call));
             auto directory = base_directory_from_name(*name);
             if (!directory) {
               return fail(invalid_args_text(call.command, "directory",
                                             "unknown base folder `" + *name + "`"));
             }
             VB_TRY(path, ipc_read_optional_string_arg("path", call));
             VB_TRY(base, resolve_base_directory(*directory, state->env));
             // An absent or empty path gives the base itself. Otherwise the two are joined and
             // normalised, so base "/b/c" with "../x" gives "/b/x". An absolute path is put under
             // the base, not in its place: "/etc" gives "/b/c/etc".
             if (!*path || (*path)->empty()) return Json(*base);
             return Json(path_join({*base, **path}));
           })},
          {"resolve",
           {"resolve", {"...paths"}},
           JsonHandler([](const PageInvocation& call) -> Result<Json> {
             VB_TRY(paths, read_string_list(call.command, "paths", call));
             // Relative results are anchored at the current folder, for example "/w" with ["x",
             // "y"] gives "/w/x/y".
             return Json(path_resolve(current_directory(), *paths));
           })},
          {"normalize",
           {"normalize", {"path"}},
           on_path(
               [](const std::string& path) -> Result<Json> { return Json(path_normalize(path)); })},
          {"join",
           {"join", {"...paths"}},
           JsonHandler([](const PageInvocation& call) -> Result<Json> {
             VB_TRY(paths, read_string_list(call.command, "paths", call));
             return Json(path_join(*paths));
           })},
          {"dirname", {"dirname", {"path"}}, on_path([](const std::string& path) -> Result<Json> {
             VB_TRY(dir, path_dirname(path));
             return Json(*dir);
           })},
          {"extname", {"extname", {"path"}}, on_path([](const std::string& path) -> Result<Json> {
             VB_TRY(ext, path_extname(path));
             return Json(*ext);
           })},
          {"basename",
           {"basename", {"path", "ext"}},
           JsonHandler([](const PageInvocation& call) -> Result<Json> {
             VB_TRY(path, ipc_read_string_arg("path", call));
             VB_TRY(ext, ipc_read_optional_string_arg("ext", call));
             // An absent `ext` becomes "", which strips nothing.
             VB_TRY(name, path_basename(*path, ext->value_or("")));
             return Json(*name);
           })},
          {"is_absolute",
           {"isAbsolute", {"path"}},
           on_path([](const std::string& path) -> Result<Json> {
             return Json(path_is_absolute(path));
           })},
      },
  };
}

}  // namespace vb::shell::plugins
