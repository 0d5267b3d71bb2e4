#include "shell/gtk/webview_host.hpp"

#include <memory>
#include <optional>

#include "shell/answer_limit.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_scripts.hpp"
#include "text/json_string.hpp"

namespace vb::shell::gtk {
namespace {

constexpr const char* kScriptWorld = "trama";
constexpr const char* kMessageHandler = "trama";

using ReplyHandle = GUnique<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScript = GUnique<WebKitUserScript, webkit_user_script_unref>;

// The engine's reply handle for one message; released on the main thread whoever drops it last.
struct PendingReply {
  ReplyHandle reply;
  GRef<JSCContext> js;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(GRef<JSCContext>::take(c)) {}
  ~PendingReply() {
    // The task takes both references over; each is owned again as soon as it runs.
    post_to_main([r = reply.release(), c = js.release()] {
      const ReplyHandle owned_reply(r);
      const auto owned_js = GRef<JSCContext>::adopt(c);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};
using PendingRef = std::shared_ptr<PendingReply>;

void return_text(const PendingRef& pending, std::string text) {
  post_to_main([pending, text = std::move(text)] {
    const auto result =
        GRef<JSCValue>::adopt(jsc_value_new_string(pending->js.get(), text.c_str()));
    webkit_script_message_reply_return_value(pending->reply.get(), result.get());
  });
}

// A JS string's text, copied out of the engine; nothing when the engine cannot give it as UTF-8.
std::optional<std::string> take_text(JSCValue* value) {
  const GChars raw(jsc_value_to_string(value));
  if (!raw) return std::nullopt;
  return std::string(raw.get());
}

std::string base64(std::string_view bytes) {
  const GChars text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return std::string(text.get());
}

// A failure answer with `text` as its JSON string, in the form the bridge reads.
std::string failure_answer(std::string_view text) {
  return "0j" + text::json_string(text);
}

// "<ok><kind><body>", the form the bridge reads. A binary body travels as base64, and the limit
// holds for what the engine is handed. The mark goes in front of the body where it has the room:
// a large answer is then moved along in place, not copied into fresh memory once more.
std::string answer_text(InvokeResponse response) {
  const std::size_t size =
      2 + (response.binary ? (response.body.size() + 2) / 3 * 4 : response.body.size());
  if (size > kAnswerLimit) return failure_answer(answer_limit_text());
  const char mark[2] = {response.ok ? '1' : '0', response.binary ? 'b' : 'j'};
  std::string body = response.binary ? base64(response.body) : std::move(response.body);
  if (body.capacity() - body.size() >= sizeof mark) {
    body.insert(0, mark, sizeof mark);
    return body;
  }
  std::string answer;
  answer.reserve(size);
  answer.append(mark, sizeof mark);
  answer += body;
  return answer;
}

constexpr std::string_view kGoneText = "the page that made this call has gone";
constexpr std::string_view kUnansweredText = "the command ended without answering";
constexpr std::string_view kTooManyHeldText = "too many calls are waiting to send their arguments";

// One call's way back to its page, shared by the copies of its ReplySlot. A call whose last
// slot goes without an answer (its task failed, or dropped it) is answered with a failure all
// the same; one whose document has ended gets nothing more.
class CallReturn {
 public:
  CallReturn(PendingRef pending, std::weak_ptr<PageDocument> document)
      : pending_(std::move(pending)), document_(std::move(document)) {}
  ~CallReturn() {
    if (answered_) return;
    auto document = document_.lock();
    if (document && !document->ended()) {
      answer({false, text::json_string(kUnansweredText), false});
    }
  }
  CallReturn(const CallReturn&) = delete;
  CallReturn& operator=(const CallReturn&) = delete;

  void answer(InvokeResponse response) {
    answered_ = true;
    post_to_main([pending = pending_, weak = document_, response = std::move(response)]() mutable {
      auto answer = std::make_shared<std::string>(answer_text(std::move(response)));
      std::function<void()> send = [pending, answer] { return_text(pending, std::move(*answer)); };
      // Pieces a command sent before answering reach the page first.
      if (auto doc = weak.lock(); doc && doc->hold_answer(send)) return;
      send();
    });
  }

 private:
  PendingRef pending_;
  std::weak_ptr<PageDocument> document_;
  bool answered_ = false;  // the slot answers once, from one thread
};

// The body of an admitted call as the router takes it: JSON text, or the bytes of its base64.
std::optional<std::string> read_body(JSCValue* value, bool binary) {
  auto text = take_text(value);
  if (!text || !binary) return text;
  gsize size = 0;
  const GUnique<guchar, g_free> raw(g_base64_decode(text->c_str(), &size));
  return std::string(reinterpret_cast<const char*>(raw.get()), size);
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
  connect_weak(host->content_manager_.get(), "script-message-with-reply-received::trama",
               G_CALLBACK(+[](WebKitUserContentManager* m, JSCValue* v, WebKitScriptMessageReply* r,
                              gpointer data) -> gboolean {
                 auto self = static_cast<Weak*>(data)->lock();
                 if (!self) return FALSE;
                 return on_script_message(m, v, r, self.get());
               }),
               host);
  // A committed main-frame load replaces every document of the old page, subframes included.
  connect_weak(host->view_.get(), "load-changed",
               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                 if (event != WEBKIT_LOAD_COMMITTED) return;
                 if (auto self = static_cast<Weak*>(data)->lock()) self->end_all_documents();
               }),
               host);
  connect_weak(host->view_.get(), "web-process-terminated",
               G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                 if (auto self = static_cast<Weak*>(data)->lock()) self->end_all_documents();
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
  content_manager_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& source : setup.init_scripts) {
    const UserScript script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_manager_.get(), script.get());
  }
  const std::string isolated = fill_isolated_bridge(isolated_bridge_script(), kInlineBodyLimit);
  const UserScript carrier(webkit_user_script_new_for_world(
      isolated.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_manager_.get(), carrier.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_manager_.get(), kMessageHandler, kScriptWorld);

  // The view is made floating: the host keeps a reference of its own.
  view_ = GRef<WebKitWebView>::take(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.web_context,
                                   "user-content-manager", content_manager_.get(), nullptr)));
  // A page left by back/forward is not kept alive: going back loads it afresh, so no document
  // comes back with channels that ended while it was away.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_.get()), FALSE);
}

void WebviewHost::end_all_documents() {
  held_.clear();
  documents_.end_all();
}

WebviewHost::~WebviewHost() {
  end_all_documents();
}

gboolean WebviewHost::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WebviewHost*>(self)->receive(value, reply);
  return TRUE;
}

// "<token>\nW" waits for deliveries and "<token>\nE" ends the document; a call comes as the pair
// ["<token>\nC<call message>", body] (see read_call_message), so the body stays in the engine
// until the head has been read and checked.
void WebviewHost::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  if (jsc_value_is_array(value)) {
    receive_call(value, reply, js);
    return;
  }
  if (!jsc_value_is_string(value)) return;
  auto text = take_text(value);
  if (!text) return;
  const std::string_view message(*text);
  const auto cut = message.find('\n');
  if (cut == std::string_view::npos || cut + 1 >= message.size()) return;
  const std::string_view token = message.substr(0, cut);
  const char op = message[cut + 1];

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
      std::erase_if(held_, [token](const auto& entry) { return entry.first.starts_with(token); });
      documents_.end(token);
      return_text(std::make_shared<PendingReply>(reply, js), std::string());
      return;
    default:
      return;  // not from our carrier script: nothing to answer
  }
}

void WebviewHost::receive_call(JSCValue* value, WebKitScriptMessageReply* reply, JSCContext* js) {
  auto pending = std::make_shared<PendingReply>(reply, js);
  const auto meta = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, 0));
  const auto body = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, 1));
  auto text = jsc_value_is_string(meta.get()) ? take_text(meta.get()) : std::nullopt;
  const std::string_view message = text ? std::string_view(*text) : std::string_view();
  const auto cut = message.find('\n');
  const std::string_view token = message.substr(0, cut);
  const std::string_view op = cut == std::string_view::npos ? "" : message.substr(cut + 1, 1);
  const bool held_back = jsc_value_is_null(body.get());
  std::optional<CallMessage> call;
  Admission admission;
  if (op == "C" && (held_back || jsc_value_is_string(body.get()))) {
    call = read_call_message(message.substr(cut + 2));
    // The web view's labels stand for its documents here: they share them.
    if (call) admission = router_->admit(call->head, {window_label(), label()});
  } else if (op == "B" && jsc_value_is_string(body.get())) {
    // The body of an admitted call that waited for it.
    auto held = held_.extract(std::string(message));
    if (!held) {
      return_text(pending, failure_answer(kGoneText));
      return;
    }
    call = CallMessage{std::string(message.substr(cut + 2)), std::move(held.mapped().head)};
    admission = std::move(held.mapped().admission);
  }
  // An empty text tells the carrier that no answer comes: the message is no call of this run.
  if (admission.verdict == Admission::Verdict::ignore) {
    return_text(pending, std::string());
    return;
  }
  auto document = documents_.find_or_open(token);
  if (!document) {
    return_text(pending, failure_answer(kGoneText));
    return;
  }
  if (op == "C" && held_back && admission.verdict == Admission::Verdict::admit) {
    // A large body crosses only once its call is admitted: "+" asks the carrier for it.
    if (held_.size() >= kHeldCallLimit) {
      return_text(pending, failure_answer(kTooManyHeldText));
      return;
    }
    std::string key(token);
    key.append("\nB").append(call->call_id);
    held_.insert_or_assign(std::move(key), HeldCall{std::move(call->head), std::move(admission)});
    return_text(pending, "+");
    return;
  }
  auto way_back = std::make_shared<CallReturn>(pending, document);
  ReplySlot slot([way_back](InvokeResponse response) { way_back->answer(std::move(response)); });
  if (admission.verdict == Admission::Verdict::refuse) {
    slot.err_json(std::move(admission.refusal_json));
    return;
  }
  auto body_text = read_body(body.get(), call->head.binary);
  if (!body_text) {
    slot.err_text("the call's arguments are not valid UTF-8");
    return;
  }
  router_->dispatch(std::move(call->head), std::move(admission), std::move(*body_text), document,
                    std::move(slot));
}

}  // namespace vb::shell::gtk
