/*
 * Builds the text of a page script that, once run, fills window.__TRAMA__ with one object per
 * plugin. It writes a `keys` table of every command's key, then a `plugins` table of arrow
 * functions that pass their arguments to invoke. Next it calls the hand-written expression, which
 * may add to `plugins`, and only then freezes each plugin object, so those additions are frozen
 * too. The script does nothing when the API or its core is missing, or when `window` is already
 * set on it.
 */
#include "shell/plugins/page_functions.hpp"

#include "text/json_string.hpp"

namespace vb::shell::plugins {
namespace {

// A rest parameter such as "...paths" gathers its arguments into an array that is sent under the
// bare name: `(...paths) => invoke(key, { paths })`.
constexpr std::string_view kRest = "...";

// `(a, b) => invoke('plugin:p|c', { a, b })`, or for no params `(args) => invoke(key, args || {})`.
void append_function(std::string& out, std::string_view key, const PageFunction& page) {
  // With no declared params, the page's own argument object is sent as it is, or {} when it is
  // missing.
  if (page.params.empty()) {
    out += "(args) => invoke(";
    text::append_json_string(out, key);
    out += ", args || {})";
    return;
  }
  std::string params;
  std::string object;
  for (std::string_view param : page.params) {
    if (!params.empty()) {
      params += ", ";
      object += ", ";
    }
    params += param;
    object += param.starts_with(kRest) ? param.substr(kRest.size()) : param;
  }
  out += "(" + params + ") => invoke(";
  text::append_json_string(out, key);
  out += ", { " + object + " })";
}

}  // namespace

std::string page_functions_script(std::span<const PluginCommands> lists,
                                  std::string_view hand_written) {
  std::string out =
      "(function () {\n"
      "  const api = window.__TRAMA__;\n"
      "  if (!api || !api.core || api.window) return;\n"
      "  const invoke = api.core.invoke;\n"
      "  const keys = {\n";
  for (const PluginCommands& list : lists) {
    out.append("    ").append(list.plugin).append(": {\n");
    for (const CommandRecord& record : list.commands) {
      out.append("      ").append(record.name).append(": ");
      text::append_json_string(out, command_key(list.plugin, record.name));
      out += ",\n";
    }
    out += "    },\n";
  }
  out +=
      "  };\n"
      "  const plugins = {\n";
  for (const PluginCommands& list : lists) {
    out.append("    ").append(list.plugin).append(": {\n");
    for (const CommandRecord& record : list.commands) {
      // Commands with no page name still get a key in `keys`, but no function of their own.
      if (record.page.name.empty()) continue;
      out.append("      ").append(record.page.name).append(": ");
      append_function(out, command_key(list.plugin, record.name), record.page);
      out += ",\n";
    }
    out += "    },\n";
  }
  out += "  };\n  const handWritten =\n";
  // Pasted in verbatim as the right side of `const handWritten =`, so it must be one complete
  // expression.
  out += hand_written;
  out +=
      ";\n"
      "  handWritten(api, plugins, keys);\n"
      "  for (const name of Object.keys(plugins)) api[name] = Object.freeze(plugins[name]);\n"
      "})();\n";
  return out;
}

}  // namespace vb::shell::plugins
