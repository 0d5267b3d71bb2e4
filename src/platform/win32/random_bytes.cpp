#include "platform/random_bytes.hpp"

// bcrypt.h needs the base types windows.h declares; the blank line keeps the order.
#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include "platform/os_error.hpp"

namespace vb::platform {

Status<> fill_random_bytes(std::span<std::uint8_t> bytes) {
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) return fail(os_error_text(static_cast<int>(RtlNtStatusToDosError(status))));
  return ok();
}

}  // namespace vb::platform
