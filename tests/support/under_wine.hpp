#pragma once
// Whether the tests run under Wine rather than Windows: Wine's ntdll exports its version.
// Used only to step past cases where Wine's own behaviour differs from Windows'.

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vb::testing {

inline bool running_under_wine() {
#if defined(_WIN32)
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace vb::testing
