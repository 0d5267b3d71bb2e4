/*
 * Starts one thread with a chosen stack size, names it and runs the work, then joins it at once.
 * The name and the work travel in a heap ThreadStart, owned by this call until pthread_create
 * succeeds and by thread_main after that.
 */
#include "platform/startup_thread.hpp"

#include <pthread.h>

#include <memory>

namespace vb::platform {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> work;
};

void* thread_main(void* raw) {
  // Taking ownership here frees the ThreadStart when the work returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());  // the OS keeps 15 bytes
  start->work();
  return nullptr;
}

}  // namespace

Status<StartupThreadFailure> run_startup_thread(const std::string& name, std::size_t stack_bytes,
                                                std::function<void()> work) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(work)});
  pthread_attr_t attributes;
  if (const int initialised = pthread_attr_init(&attributes); initialised != 0) {
    return fail(StartupThreadFailure{StartupThreadStep::create, initialised});
  }
  int created = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  // A refused stack size skips the create, and its error is reported as the create step.
  if (created == 0) created = pthread_create(&thread, &attributes, thread_main, start.get());
  pthread_attr_destroy(&attributes);
  if (created != 0) return fail(StartupThreadFailure{StartupThreadStep::create, created});
  (void)start.release();  // the thread owns it now
  if (const int joined = pthread_join(thread, nullptr); joined != 0) {
    return fail(StartupThreadFailure{StartupThreadStep::join, joined});
  }
  return Unit{};
}

}  // namespace vb::platform
