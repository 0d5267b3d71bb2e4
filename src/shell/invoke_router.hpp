#pragma once
// The native end of the call road: invoke key, access check, then the channel-fetch command, a
// plugin, or the program's command handler.

#include <string>
#include <vector>

#include "shell/invocation.hpp"
#include "shell/plugin.hpp"

namespace vb::shell {

struct AccessTable;

// One call as the transport received it. `frame_url` and `frame_origin` come from the engine for
// the calling frame's document, never from the page's message.
struct RawCall {
  std::string frame_url;
  std::string frame_origin;  // the document's security origin, "null" when opaque
  std::string invoke_key;
  std::string command;
  bool binary = false;  // body is raw bytes rather than JSON text
  std::string body;
};

class InvokeRouter {
 public:
  InvokeRouter(std::string invoke_key, const AccessTable& table, std::vector<Plugin> plugins,
               CommandHandler handler);

  // Answers `reply` exactly once, except for a wrong invoke key: then nothing runs and the call
  // stays unanswered.
  void route(RawCall call, WebviewHandle webview, ReplySlot reply) const;

  const std::vector<Plugin>& plugins() const { return plugins_; }

 private:
  std::string invoke_key_;
  const AccessTable& table_;
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
};

}  // namespace vb::shell
