#include "platform/win32/startup_thread.hpp"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/os_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace vb::platform::win32 {
namespace {

struct ThreadWork {
  std::wstring name;
  std::function<void()> work;
  StartupResult result;
};

// Thread descriptions arrived in Windows 10; older systems run the thread unnamed.
void describe_current_thread(const std::wstring& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set) set(GetCurrentThread(), name.c_str());
}

DWORD WINAPI thread_main(void* parameter) {
  auto* state = static_cast<ThreadWork*>(parameter);
  describe_current_thread(state->name);
  try {
    state->work();
  } catch (const std::exception& e) {
    state->result = {StartupOutcome::work_failed, e.what()};
  } catch (...) {
    state->result = {StartupOutcome::work_failed, "unknown failure"};
  }
  if (state->result.outcome == StartupOutcome::work_failed) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", to_utf8(state->name).c_str(),
                 state->result.report.c_str());
    std::fflush(stderr);
  }
  return 0;
}

}  // namespace

StartupResult run_startup_thread(const std::wstring& name, std::size_t stack_bytes,
                                 std::function<void()> work) {
  auto state = std::make_unique<ThreadWork>();
  state->name = name;
  state->work = std::move(work);
  HANDLE thread = CreateThread(nullptr, stack_bytes, &thread_main, state.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    return {StartupOutcome::not_started,
            "unable to create thread with 8MiB stack: " + last_os_error_text()};
  }
  if (WaitForSingleObject(thread, INFINITE) == WAIT_FAILED) {
    // The thread may still use its state: leave it to the process's end.
    StartupResult failed{StartupOutcome::wait_failed,
                         "failed to join on thread: " + last_os_error_text()};
    CloseHandle(thread);
    (void)state.release();
    return failed;
  }
  CloseHandle(thread);
  return std::move(state->result);
}

}  // namespace vb::platform::win32
