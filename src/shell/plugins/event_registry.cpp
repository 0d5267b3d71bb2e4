/*
 * Keeps one shared list of listeners, each tied to its web view by a weak pointer and by the
 * view's raw address, which serves as the key. listen caps the listeners per document and asks the
 * web view to drop all of that document's listeners when the document ends. That callback holds
 * only a weak pointer to the list, so it does nothing once the registry is gone. listen,
 * recipients and size first prune listeners whose web view has expired, and recipients filters by
 * event name and an optional target.
 */
#include "shell/plugins/event_registry.hpp"

#include <algorithm>

namespace vb::shell::plugins {
namespace {

bool matches(const WebviewTarget& webview, const EventTarget& target) {
  switch (target.kind) {
    case TargetKind::any:
      return true;
    case TargetKind::any_label:
      // AnyLabel matches either name, so "main" reaches the window labelled main and any web view
      // labelled main.
      return webview.label() == target.label || webview.window_label() == target.label;
    case TargetKind::window:
      return webview.window_label() == target.label;
    case TargetKind::webview:
      return webview.label() == target.label;
  }
  return false;
}

}  // namespace

std::optional<EventTarget> parse_event_target(const Json& value) {
  // A plain string is shorthand for {kind: "AnyLabel", label: string}.
  if (value.is_string()) return EventTarget{TargetKind::any_label, value.get<std::string>()};
  if (!value.is_object()) return std::nullopt;
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return std::nullopt;
  const std::string& name = kind->get_ref<const std::string&>();
  // Any needs no label, and any label given is ignored.
  if (name == "Any") return EventTarget{};
  TargetKind parsed;
  if (name == "AnyLabel") {
    parsed = TargetKind::any_label;
  } else if (name == "Window") {
    parsed = TargetKind::window;
  } else if (name == "Webview") {
    parsed = TargetKind::webview;
  } else {
    return std::nullopt;
  }
  auto label = value.find("label");
  if (label == value.end() || !label->is_string()) return std::nullopt;
  return EventTarget{parsed, label->get<std::string>()};
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

EventRegistry::EventRegistry() : listeners_(std::make_shared<Listeners>()) {}

void EventRegistry::drop_gone() {
  std::erase_if(*listeners_, [](const Listener& l) { return l.webview.expired(); });
}

Result<std::uint32_t> EventRegistry::listen(std::string event, const WebviewHandle& webview,
                                            std::uint32_t handler) {
  // Pruning first stops listeners of closed web views from counting toward the cap.
  drop_gone();
  const WebviewTarget* key = webview.get();
  const auto held = std::count_if(listeners_->begin(), listeners_->end(),
                                  [key](const Listener& l) { return l.key == key; });
  if (static_cast<std::size_t>(held) >= kMaxListenersPerDocument) {
    return fail("too many listeners: a page may hold at most " +
                std::to_string(kMaxListenersPerDocument) + " at once");
  }
  // Ids start at 1 and are shared by all events and web views of this registry.
  const std::uint32_t id = next_id_++;
  listeners_->push_back(Listener{std::move(event), webview, key, handler, id});
  // Gone with the document: a later page never hears what this one listened to.
  std::weak_ptr<Listeners> weak = listeners_;
  // The callback removes every listener with this key, not only the one just added.
  webview->on_document_end(listeners_.get(), [weak, key] {
    if (auto listeners = weak.lock()) {
      std::erase_if(*listeners, [key](const Listener& l) { return l.key == key; });
    }
  });
  return id;
}

bool EventRegistry::unlisten(std::string_view event, std::uint32_t listener_id,
                             const WebviewTarget& webview) {
  return std::erase_if(*listeners_, [&](const Listener& l) {
           // The key is compared by address, so only the web view that listened can remove its
           // listener.
           return l.id == listener_id && l.event == event && l.key == &webview;
         }) > 0;
}

bool EventRegistry::unlisten_handler(std::string_view event, std::uint32_t handler,
                                     const WebviewTarget& webview) {
  // Every listener of this event and web view that has this callback is removed.
  return std::erase_if(*listeners_, [&](const Listener& l) {
           return l.handler == handler && l.event == event && l.key == &webview;
         }) > 0;
}

std::vector<Delivery> EventRegistry::recipients(std::string_view event,
                                                const std::optional<EventTarget>& target) {
  drop_gone();
  std::vector<Delivery> out;
  for (const Listener& l : *listeners_) {
    if (l.event != event) continue;
    auto webview = l.webview.lock();
    // The lock can still fail if the web view went away after pruning; such a listener is skipped.
    if (!webview || (target && !matches(*webview, *target))) continue;
    // The Delivery holds a strong handle, which keeps the web view alive until the message is
    // sent.
    out.push_back(Delivery{std::move(webview), l.handler, l.id});
  }
  return out;
}

std::size_t EventRegistry::size() {
  drop_gone();
  return listeners_->size();
}

std::string event_message(std::string_view event, std::uint32_t listener_id, const Json& payload) {
  // The JSON is dumped compact, and invalid UTF-8 in any string is replaced instead of making the
  // dump throw.
  return Json{{"event", event}, {"id", listener_id}, {"payload", payload}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vb::shell::plugins
