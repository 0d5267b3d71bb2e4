#pragma once
// The window configuration's text form: a JSON object whose keys name WindowSettings fields.

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "shell/settings/window_settings.hpp"

namespace vb::shell {

// Every field has a camelCase key; multi-word keys (but `windowClassname`) also have a kebab-case
// alias, and `disableInputAccessoryView` an underscore one. Absent keys take the defaults; keys
// that name no field are ignored. A value of the wrong form, or a field given under two of its
// forms, is an error that names the key.
Result<WindowSettings> window_settings_from_json(const nlohmann::json& object);

}  // namespace vb::shell
