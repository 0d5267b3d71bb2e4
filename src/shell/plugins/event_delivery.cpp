/*
 * Sends events to listeners and checks the event names that pages pass in. deliver posts one
 * channel message per delivery to that delivery's webview, built from the event, the listener id
 * and the payload. read_event_name refuses names that are too long or that hold characters outside
 * the allowed set.
 */
#include "shell/plugins/event_delivery.hpp"

#include "base/try.hpp"
#include "shell/ipc_args.hpp"

namespace vb::shell::plugins {

void deliver(const std::vector<Delivery>& deliveries, std::string_view event, const Json& payload) {
  for (const Delivery& d : deliveries) {
    // With an empty list nothing is sent. Each message is addressed to the delivery's handler.
    d.webview->channel_send(d.handler, 0, event_message(event, d.listener_id, payload));
  }
}

Result<std::string> read_event_name(const PageInvocation& call) {
  VB_TRY(event, ipc_read_string_arg("event", call));
  // Length is checked before characters, so an over-long name is reported for its length even if
  // its characters are also bad.
  if (event->size() > kMaxEventNameBytes) {
    return fail(invalid_args_text(
        call.command, "event",
        "Event name must be at most " + std::to_string(kMaxEventNameBytes) + " bytes long."));
  }
  if (!valid_event_name(*event)) {
    return fail(invalid_args_text(
        call.command, "event",
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  return std::move(*event);
}

}  // namespace vb::shell::plugins
