/*
 * Handles a page's call in two steps. admit judges it from its head alone (invoke key, frame URL
 * and origin, access table, size limits). dispatch then parses the body and hands it to the
 * channel-fetch reader, a named plugin or the command handler. route builds the head from a raw
 * call and runs both. The access table is held by reference and must outlive the router.
 */
#include "shell/invoke_router.hpp"

#include "shell/access/access_table.hpp"
#include "shell/argument_limit.hpp"
#include "shell/channel_fetch_store.hpp"
#include "shell/frame_origin.hpp"
#include "shell/invoke_key.hpp"
#include "shell/json_reader.hpp"
#include "shell/local_origin.hpp"
#include "shell/shell_names.hpp"
#include "text/json_string.hpp"
#include "url/url.hpp"

namespace vb::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The text is JSON-encoded here, so it can go straight to err_json as the refusal.
Admission refusal(std::string_view text) {
  return Admission{Admission::Verdict::refuse, text::json_string(text), {}};
}

// A binary body is kept as raw bytes; a text body must be JSON, and its error is prefixed, e.g.
// "the call's arguments are not valid JSON".
Result<Payload> parse_payload(bool binary, std::string body) {
  if (binary) return Payload(Bytes(body.begin(), body.end()));
  auto value = read_json(body);
  if (!value) return fail("the call's arguments are " + std::move(value).error());
  return Payload(std::move(*value));
}

// A parked piece is looked up in the calling document only: another frame's id is not found
// there, and the piece stays for its owner. The id is never read out of anything but its one
// fixed form, and never written back.
void serve_channel_fetch(std::string_view body, const WebviewHandle& caller, ReplySlot reply) {
  // A body that is not in the fixed form, a null caller and an unknown id all get the same
  // not-found text.
  auto id = channel_fetch_id(body);
  auto piece = id && caller ? caller->take_parked_piece(*id) : std::nullopt;
  if (!piece) {
    reply.err_text(kChannelPieceNotFound);
    return;
  }
  reply.ok_json(std::move(*piece));
}

}  // namespace

InvokeRouter::InvokeRouter(std::string invoke_key, const AccessTable& table,
                           std::vector<Plugin> plugins, CommandHandler handler)
    : invoke_key_(std::move(invoke_key)),
      table_(table),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)) {}

Admission InvokeRouter::admit(const CallHead& head, CallerLabels caller) const {
  // The key is checked before anything else; a mismatch returns the default Admission with no
  // refusal text.
  if (!invoke_key_matches(invoke_key_, head.invoke_key)) return {};
  // route always builds heads with no ready refusal; a head that carries one is refused with that
  // text unchanged.
  if (head.refusal_json) return Admission{Admission::Verdict::refuse, *head.refusal_json, {}};

  auto page_url = url::parse(head.frame_url);
  // A document whose origin is not its URL's own (a sandboxed frame, an opaque-origin document)
  // has none of that URL's grants, nor any piece to fetch.
  if (!page_url || !document_origin_matches(*page_url, head.frame_origin)) {
    return refusal(access_refusal(head.command));
  }
  CallOrigin origin;
  // origin.page_url points into the local page_url, which lives only until admit returns;
  // decide_access uses it within that time.
  if (is_local_url(*page_url)) {
    origin.local = true;
  } else {
    origin.page_url = &*page_url;
  }
  const CallSite site{caller.window_label, caller.label, origin};
  auto grants = decide_access(table_, head.command, site);
  if (!grants) return refusal(grants.error());

  // Size limits are checked only after access is granted, so a caller without grants gets the
  // access refusal whatever the body size.
  if (head.body_length > kArgumentLimit) return refusal(argument_limit_text());
  // A channel fetch must have a text body of exactly kChannelFetchBodyLength; otherwise it is
  // refused with the same text a missing piece gets.
  if (head.command == kChannelFetchCommand &&
      (head.binary || head.body_length != kChannelFetchBodyLength)) {
    return refusal(kChannelPieceNotFound);
  }
  return Admission{Admission::Verdict::admit, {}, std::move(*grants)};
}

void InvokeRouter::dispatch(CallHead head, Admission admitted, std::string body,
                            WebviewHandle caller, ReplySlot reply) const {
  // The channel fetch skips payload parsing: the raw body is read only as a piece id.
  if (head.command == kChannelFetchCommand) {
    serve_channel_fetch(body, caller, reply);
    return;
  }

  auto payload = parse_payload(head.binary, std::move(body));
  if (!payload) {
    reply.err_text(payload.error());
    return;
  }
  PageInvocation invocation{std::move(head.command), std::move(*payload), std::move(caller),
                            std::move(admitted.grants), reply};

  // "plugin:fs|read" gives name "fs" and command "read"; without a bar the command is empty. Only
  // the first plugin with that name is tried; a missing handler or a false return answers "Command
  // read not found".
  if (invocation.command.starts_with(kPluginPrefix)) {
    const std::string_view rest = std::string_view(invocation.command).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    const std::string name(rest.substr(0, bar));
    const std::string command(bar == std::string_view::npos ? "" : rest.substr(bar + 1));
    for (const auto& plugin : plugins_) {
      if (plugin.name != name) continue;
      invocation.command = command;
      if (!plugin.handler || !plugin.handler(std::move(invocation))) {
        reply.err_text("Command " + command + " not found");
      }
      return;
    }
    reply.err_text("plugin " + name + " not found");
    return;
  }

  // Copied because invocation is moved into the handler but the name is still needed for the error
  // text.
  const std::string command = invocation.command;
  if (!handler_ || !handler_(std::move(invocation))) {
    reply.err_text("Command " + command + " not found");
  }
}

void InvokeRouter::route(RawCall call, WebviewHandle webview, ReplySlot reply) const {
  CallHead head{std::move(call.frame_url),
                std::move(call.frame_origin),
                std::move(call.invoke_key),
                std::move(call.command),
                call.binary,
                call.body.size(),
                std::nullopt};
  // A call without a web view is refused only when its key matches; with a wrong key it is dropped
  // unanswered.
  if (!webview) {
    if (invoke_key_matches(invoke_key_, head.invoke_key)) {
      reply.err_json(text::json_string(access_refusal(head.command)));
    }
    return;
  }
  Admission admission = admit(head, {webview->window_label(), webview->label()});
  switch (admission.verdict) {
    case Admission::Verdict::ignore:
      return;
    case Admission::Verdict::refuse:
      reply.err_json(std::move(admission.refusal_json));
      return;
    case Admission::Verdict::admit:
      dispatch(std::move(head), std::move(admission), std::move(call.body), std::move(webview),
               std::move(reply));
      return;
  }
}

}  // namespace vb::shell
