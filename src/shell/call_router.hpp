#pragma once
// What a transport hands each call to, in two steps: the call's head alone first, so a call that
// is refused costs no copy of its body; then the body of an admitted call, with the document that
// made it and the slot its answer goes to.

#include <string>
#include <string_view>
#include <vector>

#include "shell/call_head.hpp"
#include "shell/invocation.hpp"

namespace vb::shell {

// One whole call, as a transport without a separate body would hand it over.
struct RawCall {
  std::string frame_url;
  std::string frame_origin;  // the document's security origin, "null" when opaque
  std::string invoke_key;
  std::string command;
  bool binary = false;  // body is raw bytes rather than JSON text
  std::string body;
};

// The web view a call comes from, as the access tables name it.
struct CallerLabels {
  std::string_view window_label;
  std::string_view label;
};

// The first step's decision.
struct Admission {
  enum class Verdict {
    ignore,  // no call of this run (wrong key): nothing runs and nothing is answered
    refuse,  // answered at once with `refusal_json`, the body unread
    admit,   // the body may be read and handed to dispatch()
  };
  Verdict verdict = Verdict::ignore;
  std::string refusal_json;
  std::vector<const CommandGrant*> grants;
};

class CallRouter {
 public:
  virtual ~CallRouter() = default;
  virtual Admission admit(const CallHead& head, CallerLabels caller) const = 0;
  // An admitted call with its body (JSON text, or raw bytes when `head.binary`); answers `reply`
  // exactly once.
  virtual void dispatch(CallHead head, Admission admitted, std::string body, WebviewHandle caller,
                        ReplySlot reply) const = 0;
};

}  // namespace vb::shell
