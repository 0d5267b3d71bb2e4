#include "shell/gtk/webview_host.hpp"

#include <memory>

#include "shell/gtk/main_thread.hpp"
#include "shell/page_scripts.hpp"
#include "text/json_string.hpp"

namespace vb::shell::gtk {
namespace {

constexpr const char* kScriptWorld = "trama";
constexpr const char* kMessageHandler = "trama";

// The engine's reply handle for one message; released on the main thread whoever drops it last.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = js;
    post_to_main([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};
using PendingRef = std::shared_ptr<PendingReply>;

void return_text(const PendingRef& pending, std::string text) {
  post_to_main([pending, text = std::move(text)] {
    JSCValue* result = jsc_value_new_string(pending->js, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, result);
    g_object_unref(result);
  });
}

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// "<ok><kind><body>", the form the bridge reads.
std::string answer_text(const InvokeResponse& response) {
  std::string answer;
  answer.reserve(response.body.size() + 2);
  answer.push_back(response.ok ? '1' : '0');
  answer.push_back(response.binary ? 'b' : 'j');
  answer += response.binary ? base64(response.body) : response.body;
  return answer;
}

// "<url JSON>\n<origin JSON>\n<[key, command, kind] JSON>\n<body>", written by the isolated
// script.
bool parse_call(std::string_view text, RawCall& call) {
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

bool valid_call_id(std::string_view id) {
  if (id.empty() || id.size() > 16) return false;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

template <class Host>
void connect_weak(gpointer instance, const char* signal, GCallback callback,
                  const std::shared_ptr<Host>& host) {
  g_signal_connect_data(
      instance, signal, callback, new std::weak_ptr<Host>(host),
      +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Host>*>(data); },
      G_CONNECT_DEFAULT);
}

}  // namespace

std::shared_ptr<WebviewHost> WebviewHost::create(WebviewSetup setup) {
  std::shared_ptr<WebviewHost> host(new WebviewHost(std::move(setup)));
  // The handlers hold weak references only: the host owns the view, not the other way round.
  using Weak = std::weak_ptr<WebviewHost>;
  connect_weak(host->content_manager_, "script-message-with-reply-received::trama",
               G_CALLBACK(+[](WebKitUserContentManager* m, JSCValue* v, WebKitScriptMessageReply* r,
                              gpointer data) -> gboolean {
                 auto self = static_cast<Weak*>(data)->lock();
                 if (!self) return FALSE;
                 return on_script_message(m, v, r, self.get());
               }),
               host);
  // A committed main-frame load replaces every document of the old page, subframes included.
  connect_weak(host->view_, "load-changed",
               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                 if (event != WEBKIT_LOAD_COMMITTED) return;
                 if (auto self = static_cast<Weak*>(data)->lock()) self->documents_.end_all();
               }),
               host);
  connect_weak(host->view_, "web-process-terminated",
               G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                 if (auto self = static_cast<Weak*>(data)->lock()) self->documents_.end_all();
               }),
               host);
  return host;
}

WebviewHost::WebviewHost(WebviewSetup setup)
    : view_identity_(std::make_shared<const ViewIdentity>(ViewIdentity{
          std::move(setup.label), std::move(setup.window_label), std::move(setup.services)})),
      router_(setup.router),
      documents_(
          view_identity_, [](std::function<void()> task) { post_to_main(std::move(task)); },
          random_piece_id, kInlinePieceLimit) {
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
  // A page left by back/forward is not kept alive: going back loads it afresh, so no document
  // comes back with channels that ended while it was away.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_), FALSE);
}

WebviewHost::~WebviewHost() {
  documents_.end_all();
  if (view_) g_object_unref(view_);
  if (content_manager_) g_object_unref(content_manager_);
}

gboolean WebviewHost::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WebviewHost*>(self)->receive(value, reply);
  return TRUE;
}

// "<token>\nW" waits for deliveries, "<token>\nE" ends the document, and
// "<token>\nC<call id>\n<call>" is a call.
void WebviewHost::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) return;
  // Read in place: everything below copies what it keeps before this returns.
  const std::unique_ptr<gchar, decltype(&g_free)> raw(jsc_value_to_string(value), g_free);
  const std::string_view message(raw.get());
  const auto cut = message.find('\n');
  if (cut == std::string_view::npos || cut + 1 >= message.size()) return;
  const std::string_view token = message.substr(0, cut);
  const char op = message[cut + 1];
  const std::string_view rest = message.substr(cut + 2);
  JSCContext* js = jsc_value_get_context(value);

  switch (op) {
    case 'W': {
      auto pending = std::make_shared<PendingReply>(reply, js);
      auto document = documents_.find_or_open(token);
      if (!document) {
        return_text(pending, std::string());  // gone: stop waiting
        return;
      }
      document->wait([pending](std::string batch) { return_text(pending, std::move(batch)); });
      return;
    }
    case 'E':
      documents_.end(token);
      return_text(std::make_shared<PendingReply>(reply, js), std::string());
      return;
    case 'C': {
      const auto line = rest.find('\n');
      if (line == std::string_view::npos || !valid_call_id(rest.substr(0, line))) return;
      auto document = documents_.find_or_open(token);
      if (!document) {
        return_text(std::make_shared<PendingReply>(reply, js),
                    "0j" + text::json_string("the page that made this call has gone"));
        return;
      }
      receive_call(document, rest.substr(line + 1), reply, js);
      return;
    }
    default:
      return;  // not from our carrier script: nothing to answer
  }
}

void WebviewHost::receive_call(const std::shared_ptr<PageDocument>& document,
                               std::string_view message, WebKitScriptMessageReply* reply,
                               JSCContext* js) {
  RawCall call;
  if (!parse_call(message, call)) return;
  auto pending = std::make_shared<PendingReply>(reply, js);
  std::weak_ptr<PageDocument> weak = document;
  ReplySlot slot([pending, weak](InvokeResponse response) {
    post_to_main([pending, weak, response = std::move(response)] {
      auto answer = std::make_shared<std::string>(answer_text(response));
      std::function<void()> send = [pending, answer] { return_text(pending, std::move(*answer)); };
      // Pieces a command sent before answering reach the page first.
      if (auto doc = weak.lock(); doc && doc->hold_answer(send)) return;
      send();
    });
  });
  router_->route(std::move(call), document, slot);
}

}  // namespace vb::shell::gtk
