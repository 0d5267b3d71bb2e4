#pragma once
// A router for benchmarks: the probe sees each call first; what it does not answer goes on to
// the real road.

#include <functional>
#include <utility>

#include "shell/call_router.hpp"

namespace vb::bench {

// True when the probe answered the call.
using TransportProbe = std::function<bool(const shell::RawCall&, shell::ReplySlot&)>;

class ProbeRouter final : public shell::CallRouter {
 public:
  ProbeRouter(const shell::CallRouter& road, TransportProbe probe)
      : road_(road), probe_(std::move(probe)) {}

  void route(shell::RawCall call, shell::WebviewHandle webview,
             shell::ReplySlot reply) const override {
    if (probe_(call, reply)) return;
    road_.route(std::move(call), std::move(webview), std::move(reply));
  }

 private:
  const shell::CallRouter& road_;
  TransportProbe probe_;
};

}  // namespace vb::bench
