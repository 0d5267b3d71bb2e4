/*
 * Builds the "event" plugin's commands on top of the shared state's event registry. listen and
 * unlisten add or remove a listener for the calling web view. emit and emit_to read an event name
 * and an optional payload, ask the registry who should hear it, and pass those recipients to
 * deliver. Each handler reads its arguments in order and stops at the first one that fails, so a
 * bad argument means nothing is registered or sent.
 */
#include "shell/plugins/event_plugin.hpp"

#include "base/try.hpp"
#include "shell/ipc_args.hpp"
#include "shell/plugins/arg_readers.hpp"
#include "shell/plugins/event_delivery.hpp"

namespace vb::shell::plugins {
namespace {

Result<std::optional<EventTarget>> read_target(const PageInvocation& call) {
  VB_TRY(value, read_value(call.command, "target", call));
  // parse_event_target also takes a bare string as an AnyLabel target; anything else that is not a
  // well-formed target object is refused with the expected shape.
  auto target = parse_event_target(**value);
  if (!target) {
    return fail(invalid_args_text(
        call.command, "target",
        invalid_type_reason(**value,
                            "a target {kind: \"Any\"|\"AnyLabel\"|\"Window\"|\"Webview\", "
                            "label: string}")));
  }
  return std::optional<EventTarget>(std::move(*target));
}

Result<Json> read_payload(const PageInvocation& call) {
  VB_TRY(payload, ipc_optional_arg_value("payload", call));
  // A call without a payload sends JSON null, so the delivered message still has a payload value.
  return *payload ? **payload : Json(nullptr);
}

}  // namespace

PluginCommands event_plugin(const StatePtr& state) {
  return {
      "event",
      {
          // listen and unlisten are reached through the hand-written listen and once.
          {"listen", {}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(event, read_event_name(call));
             VB_TRY(handler, read_u32(call.command, "handler", call));
             // Fails once this document holds kMaxListenersPerDocument listeners; the returned id
             // is what unlisten later takes as eventId.
             VB_TRY(listener, state->events.listen(*event, call.webview, *handler));
             return Json(*listener);
           })},
          {"unlisten", {}, JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(event, read_event_name(call));
             VB_TRY(id, read_u32(call.command, "eventId", call));
             // The registry's result is ignored: unlistening an id that is not registered still
             // answers null, not an error.
             state->events.unlisten(*event, *id, *call.webview);
             return Json(nullptr);
           })},
          {"emit",
           {"emit", {"event", "payload"}},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(event, read_event_name(call));
             VB_TRY(payload, read_payload(call));
             // With no target, every live listener of the event hears it, in any web view, the
             // caller's included.
             deliver(state->events.recipients(*event, std::nullopt), *event, *payload);
             return Json(nullptr);
           })},
          {"emit_to",
           {"emitTo", {"target", "event", "payload"}},
           JsonHandler([state](const PageInvocation& call) -> Result<Json> {
             VB_TRY(target, read_target(call));
             VB_TRY(event, read_event_name(call));
             VB_TRY(payload, read_payload(call));
             deliver(state->events.recipients(*event, *target), *event, *payload);
             return Json(nullptr);
           })},
      },
  };
}

}  // namespace vb::shell::plugins
