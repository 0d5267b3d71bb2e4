#include "shell/invoke_router.hpp"

#include "shell/access/access_table.hpp"
#include "shell/frame_origin.hpp"
#include "shell/invoke_key.hpp"
#include "shell/ipc_args.hpp"
#include "shell/json_reader.hpp"
#include "shell/local_origin.hpp"
#include "shell/shell_names.hpp"
#include "url/url.hpp"

namespace vb::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

Result<Payload> parse_payload(const RawCall& call) {
  if (call.binary) return Payload(Bytes(call.body.begin(), call.body.end()));
  auto value = read_json(call.body);
  if (!value) return fail("the call's arguments are " + std::move(value).error());
  return Payload(std::move(*value));
}

// A parked piece is looked up in the calling document only: another frame's id is not found
// there, and the piece stays for its owner.
void serve_channel_fetch(const PageInvocation& call) {
  ReplySlot reply = call.reply;
  auto id = ipc_read_string_arg("id", call);
  if (!id) {
    reply.err_text(std::move(id).error());
    return;
  }
  auto piece = call.webview ? call.webview->take_parked_piece(*id) : std::nullopt;
  if (!piece) {
    reply.err_text("channel piece " + *id + " not found");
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

void InvokeRouter::route(RawCall call, WebviewHandle webview, ReplySlot reply) const {
  if (!invoke_key_matches(invoke_key_, call.invoke_key)) return;

  auto page_url = url::parse(call.frame_url);
  // A document whose origin is not its URL's own (a sandboxed frame, an opaque-origin document)
  // has none of that URL's grants, nor any piece to fetch.
  if (!page_url || !document_origin_matches(*page_url, call.frame_origin)) {
    reply.err_text(access_refusal(call.command));
    return;
  }
  CallOrigin origin;
  if (is_local_url(*page_url)) {
    origin.local = true;
  } else {
    origin.page_url = &*page_url;
  }
  const CallSite site{webview->window_label(), webview->label(), origin};
  auto grants = decide_access(table_, call.command, site);
  if (!grants) {
    reply.err_text(grants.error());
    return;
  }

  auto payload = parse_payload(call);
  if (!payload) {
    reply.err_text(payload.error());
    return;
  }
  PageInvocation invocation{call.command, std::move(*payload), std::move(webview),
                            std::move(*grants), reply};

  if (call.command == kChannelFetchCommand) {
    serve_channel_fetch(invocation);
    return;
  }

  if (call.command.starts_with(kPluginPrefix)) {
    const std::string_view rest = std::string_view(call.command).substr(kPluginPrefix.size());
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

  if (!handler_ || !handler_(std::move(invocation))) {
    reply.err_text("Command " + call.command + " not found");
  }
}

}  // namespace vb::shell
