#pragma once
// The native end of the call road: invoke key, access check, then the channel-fetch command, a
// plugin, or the program's command handler.

#include <string>
#include <vector>

#include "shell/call_router.hpp"
#include "shell/invocation.hpp"
#include "shell/plugin.hpp"

namespace vb::shell {

struct AccessTable;

class InvokeRouter final : public CallRouter {
 public:
  InvokeRouter(std::string invoke_key, const AccessTable& table, std::vector<Plugin> plugins,
               CommandHandler handler);

  // In this order, from the head alone: the invoke key (wrong: ignored), a head it cannot use,
  // the frame's URL and origin, the access tables, the argument limit, the channel-fetch id's
  // length.
  Admission admit(const CallHead& head, CallerLabels caller) const override;
  void dispatch(CallHead head, Admission admitted, std::string body, WebviewHandle caller,
                ReplySlot reply) const override;

  // Both steps for a whole call: answers `reply` exactly once, except for a wrong invoke key:
  // then nothing runs and the call stays unanswered. A call without a web view is refused.
  void route(RawCall call, WebviewHandle webview, ReplySlot reply) const;

 private:
  std::string invoke_key_;
  const AccessTable& table_;
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
};

}  // namespace vb::shell
