#include "platform/usable_cores.hpp"

#include <windows.h>

#include <bitset>

namespace vb::platform {

// The affinity mask covers the process's processor group, which is all a thread it starts runs
// on unless told otherwise.
std::size_t usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace vb::platform
