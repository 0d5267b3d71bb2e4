/*
 * Gives a page one command, resources close, which reads a 32-bit rid and removes that id from the
 * calling document's table. It answers null, or fails when the id names nothing.
 */
#include "shell/plugins/resources_plugin.hpp"

#include "base/try.hpp"
#include "shell/plugins/arg_readers.hpp"

namespace vb::shell::plugins {

PluginCommands resources_plugin(const StatePtr& state) {
  return {
      "resources",
      {
          {"close",
           {"close", {"rid"}},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(rid, read_u32(call.command, "rid", call));
             if (!state->resources.of(call.webview).close(*rid)) {
               return fail("resource id " + std::to_string(*rid) + " is invalid");
             }
             return Json(nullptr);
           })},
      },
  };
}

}  // namespace vb::shell::plugins
