#include "shell/gtk/webview_host.hpp"

#include "shell/gtk/main_thread.hpp"
#include "shell/page_scripts.hpp"

namespace vb::shell::gtk {
namespace {

constexpr const char* kScriptWorld = "trama";
constexpr const char* kMessageHandler = "trama";

// The engine's reply handle for one call; released on the main thread whoever drops it last.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::weak_ptr<WebviewHost> host;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c, std::weak_ptr<WebviewHost> h)
      : reply(webkit_script_message_reply_ref(r)),
        js(JSC_CONTEXT(g_object_ref(c))),
        host(std::move(h)) {}
  ~PendingReply() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = js;
    post_to_main([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// "<url JSON>\n<origin JSON>\n<[key, command, kind] JSON>\n<body>", written by the isolated
// script.
bool parse_message(std::string_view text, RawCall& call) {
  const auto origin_at = text.find('\n');
  if (origin_at == std::string_view::npos) return false;
  const auto first = text.find('\n', origin_at + 1);
  if (first == std::string_view::npos) return false;
  const auto second = text.find('\n', first + 1);
  if (second == std::string_view::npos) return false;
  Json url = Json::parse(text.substr(0, origin_at), nullptr, false);
  Json origin = Json::parse(text.substr(origin_at + 1, first - origin_at - 1), nullptr, false);
  Json head = Json::parse(text.substr(first + 1, second - first - 1), nullptr, false);
  if (!url.is_string() || !origin.is_string() || !head.is_array() || head.size() != 3 ||
      !head[0].is_string() || !head[1].is_string() || !head[2].is_string()) {
    return false;
  }
  call.frame_url = url.get<std::string>();
  call.frame_origin = origin.get<std::string>();
  call.invoke_key = head[0].get<std::string>();
  call.command = head[1].get<std::string>();
  call.binary = head[2].get<std::string>() == "b";
  const std::string_view body = text.substr(second + 1);
  if (call.binary) {
    std::string encoded(body);
    gsize size = 0;
    guchar* raw = g_base64_decode(encoded.c_str(), &size);
    call.body.assign(reinterpret_cast<const char*>(raw), size);
    g_free(raw);
  } else {
    call.body.assign(body);
  }
  return true;
}

}  // namespace

std::shared_ptr<WebviewHost> WebviewHost::create(WebviewSetup setup) {
  std::shared_ptr<WebviewHost> host(new WebviewHost(std::move(setup)));
  // The handler holds a weak reference only: the host owns the view, not the other way round.
  auto* weak = new std::weak_ptr<WebviewHost>(host);
  g_signal_connect_data(
      host->content_manager_, "script-message-with-reply-received::trama",
      G_CALLBACK(+[](WebKitUserContentManager* m, JSCValue* v, WebKitScriptMessageReply* r,
                     gpointer data) -> gboolean {
        auto self = static_cast<std::weak_ptr<WebviewHost>*>(data)->lock();
        if (!self) return FALSE;
        return on_script_message(m, v, r, self.get());
      }),
      weak,
      +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WebviewHost>*>(data); },
      G_CONNECT_DEFAULT);
  return host;
}

WebviewHost::WebviewHost(WebviewSetup setup)
    : label_(std::move(setup.label)),
      window_label_(std::move(setup.window_label)),
      router_(setup.router),
      services_(std::move(setup.services)) {
  content_manager_ = webkit_user_content_manager_new();
  for (const auto& source : setup.init_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_, script);
    webkit_user_script_unref(script);
  }
  const std::string isolated(isolated_bridge_script());
  WebKitUserScript* carrier = webkit_user_script_new_for_world(
      isolated.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, carrier);
  webkit_user_script_unref(carrier);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_manager_, kMessageHandler, kScriptWorld);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.web_context,
                                       "user-content-manager", content_manager_, nullptr));
  g_object_ref_sink(view_);
}

WebviewHost::~WebviewHost() {
  if (view_) g_object_unref(view_);
  if (content_manager_) g_object_unref(content_manager_);
}

gboolean WebviewHost::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WebviewHost*>(self)->receive(value, reply);
  return TRUE;
}

void WebviewHost::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  RawCall call;
  const bool readable = parse_message(text, call);
  g_free(text);
  if (!readable) return;  // not from our carrier script: nothing to answer

  auto pending =
      std::make_shared<PendingReply>(reply, jsc_value_get_context(value), weak_from_this());
  ReplySlot slot([pending](InvokeResponse response) {
    post_to_main([pending, response = std::move(response)] {
      // Pieces a command sent before answering reach the page first.
      if (auto host = pending->host.lock()) host->flush_channels();
      std::string answer;
      answer.reserve(response.body.size() + 2);
      answer.push_back(response.ok ? '1' : '0');
      answer.push_back(response.binary ? 'b' : 'j');
      answer += response.binary ? base64(response.body) : response.body;
      JSCValue* result = jsc_value_new_string(pending->js, answer.c_str());
      webkit_script_message_reply_return_value(pending->reply, result);
      g_object_unref(result);
    });
  });
  if (probe_ && probe_(call, slot)) return;
  router_->route(std::move(call), shared_from_this(), slot);
}

void WebviewHost::queue_channel_script(std::string fragment) {
  bool schedule = false;
  {
    std::lock_guard lock(channel_mutex_);
    channel_script_ += fragment;
    if (!flush_scheduled_) {
      flush_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) {
    std::weak_ptr<WebviewHost> weak = weak_from_this();
    post_to_main_later([weak] {
      if (auto host = weak.lock()) host->flush_channels();
    });
  }
}

void WebviewHost::channel_send(std::uint32_t channel_id, std::uint64_t index,
                               std::string json_message) {
  const std::string id = std::to_string(channel_id);
  const std::string at = std::to_string(index);
  if (json_message.size() > kInlinePieceLimit) {
    const auto piece = router_->fetch_store().put(std::move(json_message));
    queue_channel_script("I.fetchPiece(" + id + "," + at + "," + std::to_string(piece) + ");");
    return;
  }
  std::string fragment;
  fragment.reserve(json_message.size() + 48);
  fragment += "I.runCallback(" + id + ",{message:";
  fragment += json_message;
  fragment += ",index:" + at + "});";
  queue_channel_script(std::move(fragment));
}

void WebviewHost::channel_end(std::uint32_t channel_id, std::uint64_t index) {
  queue_channel_script("I.runCallback(" + std::to_string(channel_id) +
                       ",{end:true,index:" + std::to_string(index) + "});");
}

void WebviewHost::flush_channels() {
  std::string body;
  {
    std::lock_guard lock(channel_mutex_);
    body.swap(channel_script_);
    flush_scheduled_ = false;
  }
  if (body.empty() || !view_) return;
  const std::string script =
      "(function(){const I=window.__TRAMA_INTERNALS__;if(!I)return;" + body + "})();";
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vb::shell::gtk
