#pragma once
// What a transport hands each call to: one call as it arrived, the document that made it, and
// the slot its answer goes to.

#include <string>

#include "shell/invocation.hpp"

namespace vb::shell {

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

class CallRouter {
 public:
  virtual ~CallRouter() = default;
  virtual void route(RawCall call, WebviewHandle webview, ReplySlot reply) const = 0;
};

}  // namespace vb::shell
