#include "platform/startup_thread.hpp"

#include <windows.h>

#include <memory>

#include "platform/win32/wide_text.hpp"

namespace vb::platform {
namespace {

struct ThreadStart {
  std::wstring name;
  std::function<void()> work;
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

DWORD WINAPI thread_main(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  describe_current_thread(start->name);
  start->work();
  return 0;
}

}  // namespace

Status<StartupThreadFailure> run_startup_thread(const std::string& name, std::size_t stack_bytes,
                                                std::function<void()> work) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{win32::to_wide(name), std::move(work)});
  // Reserved, not committed: the stack grows into the reservation as the work needs it.
  HANDLE thread = CreateThread(nullptr, stack_bytes, &thread_main, start.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    return fail(StartupThreadFailure{StartupThreadStep::create, static_cast<int>(GetLastError())});
  }
  (void)start.release();  // the thread owns it now
  if (WaitForSingleObject(thread, INFINITE) == WAIT_FAILED) {
    const int code = static_cast<int>(GetLastError());
    CloseHandle(thread);
    return fail(StartupThreadFailure{StartupThreadStep::join, code});
  }
  CloseHandle(thread);
  return Unit{};
}

}  // namespace vb::platform
