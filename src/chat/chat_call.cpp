#include "chat/chat_call.hpp"

#include <deque>
#include <mutex>
#include <vector>

#include "chat/chunk_channel.hpp"
#include "shell/async_runtime.hpp"
#include "shell/ipc_args.hpp"
#include "text/json_string.hpp"

namespace vb::chat {

namespace {

using vb::shell::PageInvocation;

constexpr std::string_view kCommand = "ollama_chat";
// Body data waiting for a worker beyond this makes the client hold back the connection.
constexpr std::size_t kInboxLimit = 1 << 20;

Result<ChatArgs> read_chat_args(const PageInvocation& call) {
  using namespace vb::shell;
  auto url = ipc_read_string_arg("url", call);
  if (!url) return fail(std::move(url).error());
  auto model = ipc_read_string_arg("model", call);
  if (!model) return fail(std::move(model).error());
  auto value = ipc_arg_value("messages", call);
  if (!value) return fail(invalid_args_text(kCommand, "messages", value.error()));
  auto messages = read_chat_messages(**value);
  if (!messages) return fail(invalid_args_text(kCommand, "messages", messages.error()));
  auto stream = ipc_read_bool_arg("stream", call);
  if (!stream) return fail(std::move(stream).error());
  auto channel = read_chunk_channel(kCommand, "onChunk", call);
  if (!channel) return fail(std::move(channel).error());
  return ChatArgs{std::move(url).value(), std::move(model).value(), std::move(messages).value(),
                  *stream, std::move(channel).value()};
}

class ChatTask : public std::enable_shared_from_this<ChatTask> {
 public:
  ChatTask(PageInvocation call, ChatEnvironment env)
      : reply_(std::move(call.reply)), call_(std::move(call)), env_(std::move(env)) {}

  void first_step() {
    auto args = read_chat_args(*call_);
    if (!args) {
      std::string refusal = std::move(args).error();
      close();
      call_.reset();
      reply_.err_text(refusal);
      return;
    }
    run_.emplace(std::move(args).value());
    auto ended = guarded([&] {
      return run_->start(env_.make_client, std::make_shared<Receiver>(shared_from_this()));
    });
    if (ended) {
      answer(std::move(*ended));
      return;
    }
    drain();
  }

 private:
  // The client's side of the task: events queue up here and a worker takes them in order.
  class Receiver final : public HttpReceiver {
   public:
    explicit Receiver(std::shared_ptr<ChatTask> task) : task_(std::move(task)) {}
    void on_head(HttpResponseHead head) override {
      HttpEvent event{HttpEvent::Kind::head, std::move(head), {}, {}};
      task_->post(std::move(event));
    }
    bool on_data(std::string_view bytes) override { return task_->offer(bytes); }
    void on_end() override { task_->post(HttpEvent{HttpEvent::Kind::end, {}, {}, {}}); }
    void on_failure(HttpError error) override {
      task_->post(HttpEvent{HttpEvent::Kind::failure, {}, {}, std::move(error)});
    }

   private:
    std::shared_ptr<ChatTask> task_;
  };

  // Runs one step; a step that throws leaves the run poisoned and the call unanswered.
  template <class F>
  auto guarded(F&& step) -> decltype(step()) {
    try {
      return step();
    } catch (...) {
      abandon();
      throw;
    }
  }

  void post(HttpEvent event) {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    inbox_.push_back(std::move(event));
    schedule(lock);
  }

  bool offer(std::string_view bytes) {
    std::unique_lock lock(mutex_);
    if (closed_) return true;
    if (inbox_bytes_ >= kInboxLimit) {
      declined_ = true;
      return false;
    }
    inbox_bytes_ += bytes.size();
    inbox_.push_back(HttpEvent{HttpEvent::Kind::data, {}, std::string(bytes), {}});
    schedule(lock);
    return true;
  }

  void schedule(std::unique_lock<std::mutex>& lock) {
    if (scheduled_) return;
    scheduled_ = true;
    lock.unlock();
    env_.executor([self = shared_from_this()] { self->drain(); });
  }

  // Handles every queued event in order; only one worker at a time gets here.
  void drain() {
    for (;;) {
      std::deque<HttpEvent> events;
      bool resume = false;
      {
        std::lock_guard lock(mutex_);
        if (inbox_.empty() || closed_) {
          scheduled_ = false;
          resume = declined_ && !closed_;
          declined_ = false;
          if (!resume) return;
        } else {
          events.swap(inbox_);
          inbox_bytes_ = 0;
          // The queue is empty again: the client reads on while this worker handles what it took.
          resume = declined_;
          declined_ = false;
        }
      }
      if (resume) run_->resume_body();
      if (events.empty()) return;
      for (std::size_t i = 0; i < events.size();) {
        if (events[i].kind == HttpEvent::Kind::data) {
          // Body data in a row is one batch: its lines can be read side by side.
          std::vector<std::string_view> chunks;
          for (; i < events.size() && events[i].kind == HttpEvent::Kind::data; ++i) {
            chunks.push_back(events[i].data);
          }
          auto ended = guarded([&] { return run_->on_body_chunks(chunks); });
          if (ended) {
            answer(std::move(*ended));
            return;
          }
          continue;
        }
        auto ended = guarded([&] { return run_->on_event(std::move(events[i])); });
        ++i;
        if (ended) {
          answer(std::move(*ended));
          return;
        }
      }
    }
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    inbox_.clear();
  }

  // The run has released everything (the end marker is out); now the call half, then the answer.
  void answer(ChatResult result) {
    close();
    run_.reset();
    call_.reset();
    if (result) {
      reply_.ok_json(text::json_string(*result));
    } else {
      reply_.err_text(result.error());
    }
  }

  void abandon() {
    close();
    if (run_) run_->poison();
    run_.reset();
    call_.reset();
    reply_ = vb::shell::ReplySlot();
  }

  // Released in reverse: the run, then the call half, then the reply path.
  vb::shell::ReplySlot reply_;
  std::optional<PageInvocation> call_;
  ChatEnvironment env_;
  std::optional<OllamaChatState> run_;

  std::mutex mutex_;
  std::deque<HttpEvent> inbox_;
  std::size_t inbox_bytes_ = 0;
  bool scheduled_ = true;  // the first step drains what arrives during it
  bool declined_ = false;
  bool closed_ = false;
};

}  // namespace

ChatEnvironment default_chat_environment() {
  return {http_client_new, [](std::function<void()> step) {
            vb::shell::AsyncRuntime::shared().spawn(std::move(step));
          }};
}

void run_chat_call(PageInvocation call, ChatEnvironment env) {
  std::make_shared<ChatTask>(std::move(call), std::move(env))->first_step();
}

void ollama_chat_invoke(PageInvocation call) {
  run_chat_call(std::move(call), default_chat_environment());
}

}  // namespace vb::chat
