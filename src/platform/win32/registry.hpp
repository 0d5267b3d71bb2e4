#pragma once
// Thin functions over the registry calls that the file association makes.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::platform::win32 {

// A registry call's nonzero return value.
struct RegistryError {
  LONG code = 0;
};

struct RegSzValue {
  std::vector<BYTE> data;  // UTF-16LE with one NUL unit
  DWORD type = REG_SZ;
};

// The UTF-16 units of `text` with one NUL unit appended.
std::wstring utf16z_encode(std::string_view text);

// REG_SZ form: byte count 2 x (units + 1); the empty text is one NUL unit.
RegSzValue registry_sz_value(std::string_view text);

// Opens `path` below `parent`, creating it and every missing key on the way, in one call.
Result<HKEY, RegistryError> registry_create_key(HKEY parent, std::string_view path);

Status<RegistryError> registry_set_string(HKEY key, std::string_view name, std::string_view text);

// Closes `key`, but never one of the predefined roots.
void registry_close_key(HKEY key);

}  // namespace vb::platform::win32
