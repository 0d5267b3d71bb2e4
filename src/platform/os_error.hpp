#pragma once
// Error texts of the OS layer. Every failing operation of vb::platform carries one of these texts.

#include <string>
#include <string_view>

namespace vb::platform {

// The system's message for an error code followed by " (os error N)", e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int code);

// The error text of the calling thread's last OS error.
std::string last_os_error_text();

// Texts the platform words itself rather than taking from the system.
inline constexpr std::string_view kPathHoldsNul = "strings passed to WinAPI cannot contain NULs";
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kWriteZero = "failed to write whole buffer";
inline constexpr std::string_view kReadLimitPassed = "file is larger than the read limit";

}  // namespace vb::platform
