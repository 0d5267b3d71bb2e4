#include "chat/chat_call.hpp"

#include <atomic>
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
    // The chat ends with the document that asked for it: nothing would receive its answer.
    std::weak_ptr<ChatTask> weak = weak_from_this();
    if (call_->webview) {
      call_->webview->on_document_end(this, [weak] {
        if (auto task = weak.lock()) task->cancel();
      });
    }
    if (!cancelled_) {
      auto ended = guarded([&] {
        return run_->start(env_.make_client, std::make_shared<Receiver>(shared_from_this()));
      });
      if (ended) {
        answer(std::move(*ended));
        return;
      }
    }
    drain();
  }

 private:
  // The client's side of the task: events queue up here and a worker takes them in order.
  class Receiver final : public HttpReceiver {
   public:
    explicit Receiver(std::shared_ptr<ChatTask> task) : task_(std::move(task)) {}
    void on_head(HttpResponseHead head) override {
      answer_lines_ = head.success();
      HttpEvent event{HttpEvent::Kind::head, std::move(head), {}, {}, {}};
      task_->post(std::move(event));
    }
    bool on_data(std::string_view bytes) override { return task_->offer(bytes, answer_lines_); }
    void on_end() override { task_->post(HttpEvent{HttpEvent::Kind::end, {}, {}, {}, {}}); }
    void on_failure(HttpError error) override {
      task_->post(HttpEvent{HttpEvent::Kind::failure, {}, {}, std::move(error), {}});
    }

   private:
    std::shared_ptr<ChatTask> task_;
    bool answer_lines_ = false;  // the body is the answer's lines, not a refusal's text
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

  // The client's thread, one call at a time.
  bool offer(std::string_view bytes, bool answer_lines) {
    std::unique_lock lock(mutex_);
    if (closed_) return true;
    if (inbox_bytes_ >= kInboxLimit || page_full_) {
      declined_ = true;
      return false;
    }
    // While data waits that a worker will read, this thread reads the lines inside the chunk
    // itself: the two then share the reading instead of one waiting on the other.
    const bool busy = unread_chunks_ > read_chunks_;
    lock.unlock();
    HttpEvent event{HttpEvent::Kind::data, {}, std::string(bytes), {}, {}};
    if (busy && answer_lines) event.lines = read_chunk_lines(event.data);
    lock.lock();
    if (closed_) return true;
    inbox_bytes_ += bytes.size();
    ++(event.lines ? read_chunks_ : unread_chunks_);
    inbox_.push_back(std::move(event));
    schedule(lock);
    return true;
  }

  void schedule(std::unique_lock<std::mutex>& lock) {
    if (scheduled_) return;
    scheduled_ = true;
    lock.unlock();
    env_.executor([self = shared_from_this()] { self->drain(); });
  }

  // Handles every queued event in order; only one worker at a time gets here. While the page
  // holds more undelivered pieces than it takes at once, nothing is handled and the client is
  // held back: it reads no faster than the page takes the pieces.
  void drain() {
    for (;;) {
      std::deque<HttpEvent> events;
      bool resume = false;
      {
        std::lock_guard lock(mutex_);
        if (cancelled_) break;
        if (!page_full_) {
          events.swap(inbox_);
          inbox_bytes_ = 0;
          unread_chunks_ = 0;
          read_chunks_ = 0;
          // The queue is empty again: the client reads on while this worker handles what it took.
          resume = declined_;
          declined_ = false;
        }
        if (events.empty() && !resume) {
          scheduled_ = false;
          return;
        }
      }
      if (resume) run_->resume_body();
      if (handle(events)) return;
      if (!events.empty()) hold_back_for_page();
    }
    drop_unanswered();
  }

  // True when the run has ended.
  bool handle(std::deque<HttpEvent>& events) {
    for (std::size_t i = 0; i < events.size() && !cancelled_.load();) {
      std::optional<ChatResult> ended;
      if (events[i].kind == HttpEvent::Kind::data) {
        // Body data in a row is one batch.
        std::vector<BodyChunk> chunks;
        for (; i < events.size() && events[i].kind == HttpEvent::Kind::data; ++i) {
          std::optional<ChunkLines>& lines = events[i].lines;
          chunks.push_back({events[i].data, lines ? &*lines : nullptr});
        }
        ended = guarded([&] { return run_->on_body_chunks(chunks); });
      } else {
        ended = guarded([&] { return run_->on_event(std::move(events[i])); });
        ++i;
      }
      if (ended) {
        answer(std::move(*ended));
        return true;
      }
    }
    return false;
  }

  void hold_back_for_page() {
    {
      std::lock_guard lock(mutex_);
      page_full_ = true;
    }
    std::weak_ptr<ChatTask> weak = weak_from_this();
    const bool held = call_->webview && call_->webview->hold_back(this, [weak] {
      if (auto task = weak.lock()) task->page_ready();
    });
    if (!held) {
      std::lock_guard lock(mutex_);
      page_full_ = false;
    }
  }

  // Any thread: the page took its pieces.
  void page_ready() {
    std::unique_lock lock(mutex_);
    page_full_ = false;
    if (closed_) return;
    schedule(lock);
  }

  // Any thread, without waiting: the calling document has ended. The run is dropped on a worker,
  // which closes the connection; nothing is answered.
  void cancel() {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    closed_ = true;
    cancelled_ = true;
    inbox_.clear();
    schedule(lock);
  }

  void drop_unanswered() {
    run_.reset();
    call_.reset();
    reply_ = vb::shell::ReplySlot();
    std::lock_guard lock(mutex_);
    scheduled_ = false;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    inbox_.clear();
  }

  // Taken back when the run ends by itself: the task no longer needs telling.
  void forget_document() {
    if (call_ && call_->webview) {
      call_->webview->on_document_end(this, {});
      call_->webview->hold_back(this, {});
    }
  }

  // The run has released everything (the end marker is out); now the call half, then the answer.
  void answer(ChatResult result) {
    close();
    forget_document();
    run_.reset();
    call_.reset();
    // The document ended while the run took its last step: nobody is there to answer.
    if (cancelled_) {
      reply_ = vb::shell::ReplySlot();
      return;
    }
    if (result) {
      reply_.ok_json(text::json_string(*result));
    } else {
      reply_.err_text(result.error());
    }
  }

  void abandon() {
    close();
    forget_document();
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
  std::size_t unread_chunks_ = 0;  // data in the inbox whose lines nobody read yet
  std::size_t read_chunks_ = 0;    // and whose lines were read on its way in
  bool scheduled_ = true;          // the first step drains what arrives during it
  bool declined_ = false;
  bool closed_ = false;
  bool page_full_ = false;              // the page has not taken what it was sent
  std::atomic<bool> cancelled_{false};  // the document ended: drop the run, answer nothing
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
