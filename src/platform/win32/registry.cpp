/*
 * Turns UTF-8 text into the UTF-16 forms the registry's wide calls take, and wraps key creation,
 * string writes and key closing; each failure comes back as a RegistryError holding the call's
 * return code. A key from registry_create_key is meant to end in registry_close_key, which leaves
 * the predefined roots open.
 */
#include "platform/win32/registry.hpp"

#include <cstdint>
#include <cstring>

#include "platform/win32/wide_text.hpp"

namespace vb::platform::win32 {

std::wstring utf16z_encode(std::string_view text) {
  std::wstring units = to_wide(text);
  units.push_back(L'\0');
  return units;
}

RegSzValue registry_sz_value(std::string_view text) {
  const std::wstring units = utf16z_encode(text);
  RegSzValue value;
  value.data.resize(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Low byte first, then high: "A" gives the units 0x0041 and 0x0000 and the bytes 41 00 00 00,
    // a size of 4 that counts the terminator.
    value.data[2 * i] = static_cast<BYTE>(units[i] & 0xFF);
    value.data[2 * i + 1] = static_cast<BYTE>((units[i] >> 8) & 0xFF);
  }
  return value;
}

Result<HKEY, RegistryError> registry_create_key(HKEY parent, std::string_view path) {
  const std::wstring subkey = utf16z_encode(path);
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Non-volatile, with all access, so the key persists in the registry and the same handle can
  // both read and write values.
  const LONG status = RegCreateKeyExW(parent, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key, &disposition);
  if (status != ERROR_SUCCESS) return fail(RegistryError{status});
  return key;
}

Status<RegistryError> registry_set_string(HKEY key, std::string_view name, std::string_view text) {
  const std::wstring value_name = utf16z_encode(name);
  const RegSzValue value = registry_sz_value(text);
  // The byte count includes the NUL unit, so the stored REG_SZ data carries its terminator.
  const LONG status = RegSetValueExW(key, value_name.c_str(), 0, value.type, value.data.data(),
                                     static_cast<DWORD>(value.data.size()));
  if (status != ERROR_SUCCESS) return fail(RegistryError{status});
  return Unit{};
}

void registry_close_key(HKEY key) {
  // The predefined roots sit at the top of the handle range, HKEY_CLASSES_ROOT first.
  const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
  const auto roots =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(HKEY_CLASSES_ROOT));
  // A null key, or any handle at or above the first predefined root, is left open.
  if (key == nullptr || value >= roots) return;
  RegCloseKey(key);
}

}  // namespace vb::platform::win32
