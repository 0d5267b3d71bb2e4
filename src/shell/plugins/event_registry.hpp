#pragma once
// Page listeners of named events, and who hears an event emitted to everyone or to a target.
// Listeners belong to the document that made them and end with it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace vb::shell::plugins {

enum class TargetKind { any, any_label, window, webview };

struct EventTarget {
  TargetKind kind = TargetKind::any;
  std::string label;  // unused for `any`
};

// {"kind": "Any"|"AnyLabel"|"Window"|"Webview", "label": "..."}; nothing when malformed.
std::optional<EventTarget> parse_event_target(const Json& value);

// How many listeners one document may hold in one registry, and the longest event name.
inline constexpr std::size_t kMaxListenersPerDocument = 1000;
inline constexpr std::size_t kMaxEventNameBytes = 512;

// Event names keep to letters, digits, "-", "/", ":" and "_", and are not empty.
bool valid_event_name(std::string_view name);

struct Delivery {
  WebviewHandle webview;
  std::uint32_t handler;  // the page callback id
  std::uint32_t listener_id;
};

class EventRegistry {
 public:
  EventRegistry();
  // The listener's id; refused once the document holds kMaxListenersPerDocument listeners here.
  Result<std::uint32_t> listen(std::string event, const WebviewHandle& webview,
                               std::uint32_t handler);
  // False when the id was not listening to `event` from this web view.
  bool unlisten(std::string_view event, std::uint32_t listener_id, const WebviewTarget& webview);
  // Removes the listener of `event` whose callback is `handler`.
  bool unlisten_handler(std::string_view event, std::uint32_t handler,
                        const WebviewTarget& webview);

  // Every live listener of `event`, or only those whose web view matches `target`.
  std::vector<Delivery> recipients(std::string_view event,
                                   const std::optional<EventTarget>& target);
  std::size_t size();

 private:
  struct Listener {
    std::string event;
    std::weak_ptr<WebviewTarget> webview;
    const WebviewTarget* key;
    std::uint32_t handler;
    std::uint32_t id;
  };
  using Listeners = std::vector<Listener>;
  void drop_gone();
  std::uint32_t next_id_ = 1;
  std::shared_ptr<Listeners> listeners_;
};

// The message a listener's callback receives: {"event": NAME, "id": LISTENER, "payload": VALUE}.
std::string event_message(std::string_view event, std::uint32_t listener_id, const Json& payload);

}  // namespace vb::shell::plugins
