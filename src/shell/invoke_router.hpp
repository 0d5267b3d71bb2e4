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

  // Answers `reply` exactly once, except for a wrong invoke key: then nothing runs and the call
  // stays unanswered.
  void route(RawCall call, WebviewHandle webview, ReplySlot reply) const override;

  const std::vector<Plugin>& plugins() const { return plugins_; }

 private:
  std::string invoke_key_;
  const AccessTable& table_;
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
};

}  // namespace vb::shell
