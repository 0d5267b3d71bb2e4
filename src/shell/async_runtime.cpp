#include "shell/async_runtime.hpp"

namespace vb::shell {

AsyncRuntime::AsyncRuntime(unsigned workers) {
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

AsyncRuntime::~AsyncRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : workers_) t.join();
}

AsyncRuntime& AsyncRuntime::shared() {
  // Never destroyed: tasks may still run while the process ends inside the event loop.
  static AsyncRuntime* runtime = new AsyncRuntime(std::thread::hardware_concurrency());
  return *runtime;
}

void AsyncRuntime::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void AsyncRuntime::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // The task's own state has been released by unwinding; its call stays unanswered.
    }
  }
}

}  // namespace vb::shell
