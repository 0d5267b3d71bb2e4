#pragma once
// The one-shot answer path of a page call.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vb::shell {

// What the page receives: success or failure, with a JSON text body (or raw bytes on success).
struct InvokeResponse {
  bool ok = true;
  std::string body;     // JSON text, or raw bytes when `binary`
  bool binary = false;  // success answered as an ArrayBuffer
};

// The one-shot answer path of a call. Copies share one slot; answering twice is a programming
// error. Safe to answer from any thread.
class ReplySlot {
 public:
  using Responder = std::function<void(InvokeResponse)>;

  ReplySlot() = default;
  explicit ReplySlot(Responder responder) : state_(std::make_shared<State>(std::move(responder))) {}

  void ok_json(std::string json_text) { send({true, std::move(json_text), false}); }
  void ok_bytes(std::string bytes) { send({true, std::move(bytes), true}); }
  void err_json(std::string json_text) { send({false, std::move(json_text), false}); }
  // Failure with an error text, written as a JSON string.
  void err_text(std::string_view text);

  bool answered() const { return state_ && state_->answered.load(); }

  void send(InvokeResponse response);

 private:
  struct State {
    explicit State(Responder r) : responder(std::move(r)) {}
    Responder responder;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace vb::shell
