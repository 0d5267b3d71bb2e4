#pragma once
// Events on their way to the pages' listeners, and the event name a call gives.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/invocation.hpp"
#include "shell/plugins/event_registry.hpp"

namespace vb::shell::plugins {

// The event a picked menu item sends.
inline constexpr std::string_view kMenuEvent = "menu";

void deliver(const std::vector<Delivery>& deliveries, std::string_view event, const Json& payload);

// The call's `event`: at most kMaxEventNameBytes of the characters an event name may hold.
Result<std::string> read_event_name(const PageInvocation& call);

}  // namespace vb::shell::plugins
