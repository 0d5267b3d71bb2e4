// Version texts and window configurations from arbitrary bytes: never a crash, and a version
// that parses prints back to the very same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/settings/semver.hpp"
#include "shell/settings/window_settings_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto version = vb::shell::parse_semver(text)) {
    if (vb::shell::semver_text(*version) != text) std::abort();
  }

  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_discarded()) {
    auto settings = vb::shell::window_settings_from_json(json);
    if (!settings && settings.error().empty()) std::abort();
  }
  return 0;
}
