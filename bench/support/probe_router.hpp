#pragma once
// A router for benchmarks: the probe takes the calls whose command starts with "bare:", with no
// key or access check; every other call goes on to the real road.

#include <functional>
#include <utility>

#include "shell/call_router.hpp"

namespace vb::bench {

// True when the probe answered the "bare:" call.
using TransportProbe = std::function<bool(const shell::RawCall&, shell::ReplySlot&)>;

class ProbeRouter final : public shell::CallRouter {
 public:
  ProbeRouter(const shell::CallRouter& road, TransportProbe probe)
      : road_(road), probe_(std::move(probe)) {}

  shell::Admission admit(const shell::CallHead& head, shell::CallerLabels caller) const override {
    if (bare(head)) return shell::Admission{shell::Admission::Verdict::admit, {}, {}};
    return road_.admit(head, caller);
  }

  void dispatch(shell::CallHead head, shell::Admission admitted, std::string body,
                shell::WebviewHandle caller, shell::ReplySlot reply) const override {
    if (!bare(head)) {
      road_.dispatch(std::move(head), std::move(admitted), std::move(body), std::move(caller),
                     std::move(reply));
      return;
    }
    const shell::RawCall call{head.frame_url, head.frame_origin, head.invoke_key,
                              head.command,   head.binary,       std::move(body)};
    if (!probe_(call, reply)) reply.err_text("Command " + call.command + " not found");
  }

 private:
  static bool bare(const shell::CallHead& head) {
    return !head.refusal_json && head.command.starts_with("bare:");
  }

  const shell::CallRouter& road_;
  TransportProbe probe_;
};

}  // namespace vb::bench
