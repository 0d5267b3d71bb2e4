/*
 * Lets a test play HTTP exchanges by hand. Each post_json call is stored as a shared ScriptedPost
 * in `posts` and returns an Exchange holding the same record. The test drives the receiver through
 * that record's head, data, end and failure. Destroying the Exchange marks the record released and
 * drops its receiver. ManualExecutor queues steps instead of running them, so the test picks when
 * they run or discards them. scripted_environment joins both into a ChatEnvironment whose client
 * factory always returns the given client.
 */
#pragma once
// An HTTP client whose exchanges the test plays by hand, and an executor that runs steps on demand.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/chat_call.hpp"
#include "chat/http/http_client.hpp"

namespace vb::chat::testing {

struct ScriptedPost {
  std::string target;
  std::string body;
  std::shared_ptr<HttpReceiver> receiver;
  bool released = false;
  int resumes = 0;
  std::function<void()> on_resume;  // runs at each resume, before it is counted

  void head(std::uint16_t status, std::vector<HttpHeader> headers = {}) {
    receiver->on_head({status, std::move(headers)});
  }
  // Every forwarding call needs the receiver still set: after drop_receiver or the Exchange's
  // destruction it is empty.
  bool data(std::string_view bytes) { return receiver->on_data(bytes); }
  void end() { receiver->on_end(); }
  void failure(HttpError error) { receiver->on_failure(std::move(error)); }
  // The client lets go of the exchange, as a run time that drops the task would.
  void drop_receiver() { receiver.reset(); }
};

class ScriptedClient final : public HttpClient {
 public:
  std::unique_ptr<HttpExchange> post_json(std::string_view target, std::string body,
                                          std::shared_ptr<HttpReceiver> receiver) override {
    auto post = std::make_shared<ScriptedPost>();
    post->target = std::string(target);
    post->body = std::move(body);
    post->receiver = std::move(receiver);
    posts.push_back(post);
    return std::make_unique<Exchange>(post);
  }
  std::vector<std::shared_ptr<ScriptedPost>> posts;

 private:
  struct Exchange final : HttpExchange {
    explicit Exchange(std::shared_ptr<ScriptedPost> p) : post(std::move(p)) {}
    ~Exchange() override {
      post->released = true;
      post->receiver.reset();
    }
    // The hook sees resumes before the increment, so during the first resume it reads 0.
    void resume_body() override {
      if (post->on_resume) post->on_resume();
      ++post->resumes;
    }
    std::shared_ptr<ScriptedPost> post;
  };
};

class ManualExecutor {
 public:
  std::function<void(std::function<void()>)> as_executor() {
    return [this](std::function<void()> step) { steps_.push_back(std::move(step)); };
  }
  // Each step is popped before it runs, so steps it queues run in this same loop, after those
  // already waiting.
  void run_all() {
    while (!steps_.empty()) {
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
    }
  }
  void drop_all() { steps_.clear(); }
  std::size_t pending() const { return steps_.size(); }

 private:
  std::deque<std::function<void()>> steps_;
};

inline ChatEnvironment scripted_environment(std::shared_ptr<ScriptedClient> client,
                                            ManualExecutor& executor) {
  // The lambda holds a shared owner of the client, keeping it alive as long as the environment's
  // factory.
  return {[client]() -> Result<HttpClientRef, HttpError> { return HttpClientRef(client); },
          executor.as_executor()};
}

}  // namespace vb::chat::testing
