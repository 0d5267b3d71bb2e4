// The per-user association: an application key with its open command, and an open-with entry
// below each extension key, all under HKEY_CURRENT_USER\Software\Classes.

#include <vector>

#include "platform/file_association.hpp"
#include "platform/os_error.hpp"
#include "platform/win32/registry.hpp"

namespace vb::platform {

using win32::registry_close_key;
using win32::registry_create_key;
using win32::registry_set_string;

namespace {

// The keys a call holds, closed in the reverse order of opening on every way out.
class OpenKeys {
 public:
  OpenKeys() = default;
  OpenKeys(const OpenKeys&) = delete;
  OpenKeys& operator=(const OpenKeys&) = delete;
  ~OpenKeys() {
    while (!keys_.empty()) close_last();
  }
  HKEY push(HKEY key) {
    keys_.push_back(key);
    return key;
  }
  void close_last() {
    registry_close_key(keys_.back());
    keys_.pop_back();
  }

 private:
  std::vector<HKEY> keys_;
};

}  // namespace

Status<> register_file_association(const FileAssociation& a) {
  OpenKeys open;
  auto answered = [](const win32::RegistryError& e) -> Status<> {
    return fail(os_error_text(static_cast<int>(e.code)));
  };

  auto classes = registry_create_key(HKEY_CURRENT_USER, "Software\\Classes");
  if (!classes) return answered(classes.error());
  open.push(*classes);

  auto application = registry_create_key(*classes, "Applications\\" + a.exe_name);
  if (!application) return answered(application.error());
  open.push(*application);

  auto command = registry_create_key(*application, "shell\\open\\command");
  if (!command) return answered(command.error());
  open.push(*command);
  const std::string open_command = "\"" + a.exe_path + "\" \"%1\"";
  if (auto set = registry_set_string(*command, "", open_command); !set) {
    return answered(set.error());
  }

  // What the system shows and which types the program takes: nice to have, never answered.
  (void)registry_set_string(*application, "FriendlyAppName", a.display_name);

  auto supported = registry_create_key(*application, "SupportedTypes");
  if (!supported) return answered(supported.error());
  open.push(*supported);
  for (const std::string& extension : a.extensions) {
    (void)registry_set_string(*supported, extension, "");
  }

  for (const std::string& extension : a.extensions) {
    auto extension_key = registry_create_key(*classes, extension);
    if (!extension_key) return answered(extension_key.error());
    open.push(*extension_key);
    auto open_with = registry_create_key(*extension_key, "OpenWithList");
    if (!open_with) return answered(open_with.error());
    open.push(*open_with);
    (void)registry_set_string(*open_with, a.exe_name, "");
    open.close_last();  // the open-with key,
    open.close_last();  // then its extension key, before the next extension
  }
  return ok();
}

}  // namespace vb::platform
