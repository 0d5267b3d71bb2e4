#pragma once
// A calling web view for chat tests: records channel pieces, the end marker and the answer in the
// order the shell is handed them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chat/answer_stream.hpp"
#include "shell/invocation.hpp"
#include "text/json_string.hpp"

namespace vb::chat::testing {

// The piece the page's bridge hands on for a text piece: {"full":FULL,"token":TOKEN}, compact.
inline std::string chunk_event_text(std::string_view full, std::string_view token) {
  std::string out = "{\"full\":";
  text::append_json_string(out, full);
  out += ",\"token\":";
  text::append_json_string(out, token);
  out.push_back('}');
  return out;
}

struct PageEvent {
  enum class Kind { piece, end, answer };
  Kind kind;
  std::uint64_t index = 0;  // piece and end
  std::string text;         // the piece's JSON, or the answer body
  bool ok = false;          // answer
};

class PageRecorder final : public vb::shell::WebviewTarget,
                           public std::enable_shared_from_this<PageRecorder> {
 public:
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  std::shared_ptr<vb::shell::ShellServices> shell() const override { return nullptr; }

  void channel_send(std::uint32_t channel_id, std::uint64_t index, std::string json) override {
    record({PageEvent::Kind::piece, index, std::move(json), false}, channel_id);
  }
  // Recorded as the page's bridge hands it on: {"full": the channel's text so far, "token"}.
  void channel_send_text(std::uint32_t channel_id, std::uint64_t index,
                         std::string_view text) override {
    std::string piece;
    {
      std::lock_guard lock(mutex_);
      if (tokens_only_) {
        piece = text;
      } else {
        std::string& full = full_text_[channel_id];
        full += text;
        piece = chunk_event_text(full, text);
      }
    }
    record({PageEvent::Kind::piece, index, std::move(piece), false}, channel_id);
  }
  void channel_end(std::uint32_t channel_id, std::uint64_t index) override {
    record({PageEvent::Kind::end, index, {}, false}, channel_id);
  }

  void on_document_end(const void* owner, std::function<void()> release) override {
    bool left = false;
    {
      std::lock_guard lock(mutex_);
      left = left_;
    }
    if (!left) {
      keep(releases_, owner, std::move(release));
    } else if (release) {
      release();
    }
  }
  // The document ends, as the shell ends it: every release runs once, a later one at once.
  void leave() {
    {
      std::lock_guard lock(mutex_);
      left_ = true;
    }
    run_all(releases_);
  }
  std::size_t releases_held() const {
    std::lock_guard lock(mutex_);
    return releases_.size();
  }

  // While `full`, every sender is held back until take_pieces().
  bool hold_back(const void* owner, std::function<void()> ready) override {
    std::lock_guard lock(mutex_);
    if (!full_) {
      held_back_.erase(owner);
      return false;
    }
    held_back_[owner] = std::move(ready);
    return true;
  }
  void set_full(bool full) {
    std::lock_guard lock(mutex_);
    full_ = full;
  }
  void take_pieces() {
    set_full(false);
    run_all(held_back_);
  }

  vb::shell::ReplySlot reply_slot() {
    return vb::shell::ReplySlot([self = shared_from_this()](vb::shell::InvokeResponse r) {
      self->record({PageEvent::Kind::answer, 0, std::move(r.body), r.ok}, self->expected_channel_);
    });
  }

  // A call of `ollama_chat` from this page with `args` as its argument object.
  vb::shell::PageInvocation call(vb::shell::Payload payload) {
    vb::shell::PageInvocation call;
    call.command = "ollama_chat";
    call.payload = std::move(payload);
    call.webview = shared_from_this();
    call.reply = reply_slot();
    return call;
  }

  bool wait_answer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return answered_locked(); });
  }

  std::vector<PageEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::optional<PageEvent> answer() const {
    std::lock_guard lock(mutex_);
    for (const auto& e : events_) {
      if (e.kind == PageEvent::Kind::answer) return e;
    }
    return std::nullopt;
  }
  std::vector<std::uint32_t> channel_ids() const {
    std::lock_guard lock(mutex_);
    return channel_ids_;
  }

  std::uint32_t expected_channel_ = 7;
  // Records a text piece as its bare text: a long answer's "full" texts would grow by its square.
  bool tokens_only_ = false;

 private:
  bool answered_locked() const {
    for (const auto& e : events_) {
      if (e.kind == PageEvent::Kind::answer) return true;
    }
    return false;
  }
  void record(PageEvent event, std::uint32_t channel_id) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      channel_ids_.push_back(channel_id);
    }
    changed_.notify_all();
  }

  using Kept = std::map<const void*, std::function<void()>>;
  void keep(Kept& kept, const void* owner, std::function<void()> f) {
    std::lock_guard lock(mutex_);
    if (f) {
      kept[owner] = std::move(f);
    } else {
      kept.erase(owner);
    }
  }
  void run_all(Kept& kept) {
    Kept taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(kept);
    }
    for (auto& [owner, f] : taken) f();
  }

  std::string label_ = "main";
  mutable std::mutex mutex_;
  Kept releases_;
  Kept held_back_;
  bool full_ = false;
  bool left_ = false;
  std::condition_variable changed_;
  std::vector<PageEvent> events_;
  std::vector<std::uint32_t> channel_ids_;
  std::map<std::uint32_t, std::string> full_text_;
};

}  // namespace vb::chat::testing
