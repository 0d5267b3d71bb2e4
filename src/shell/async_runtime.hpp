#pragma once
// The shell's async run time: a pool of worker threads (one per logical processor), started on
// first use and kept for the life of the process. Tasks that wait on the user or the network run
// here, never on the main thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vb::shell {

class AsyncRuntime {
 public:
  using Task = std::function<void()>;

  explicit AsyncRuntime(unsigned workers);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // The process-wide run time, made on the first call.
  static AsyncRuntime& shared();

  // Queues a task; nothing waits for it. An exception escaping a task ends that task alone.
  void spawn(Task task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vb::shell
