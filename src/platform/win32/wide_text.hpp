#pragma once
// UTF-8 page texts to the UTF-16 texts Win32 takes, and back.

#include <string>
#include <string_view>

namespace vb::platform::win32 {

// UTF-16 of a UTF-8 text; ill-formed sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-8 of UTF-16 units; each unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace vb::platform::win32
