#pragma once
// The web-view shell's own names, whatever program it runs.

#include <string_view>

namespace vb::shell {

inline constexpr std::string_view kShellName = "trama";
inline constexpr std::string_view kShellDisplayName = "Trama";
inline constexpr std::string_view kShellVersion = "0.1.0";
inline constexpr std::string_view kShellVersionCommand = "trama_version";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__trama_channel__|fetch";
inline constexpr std::string_view kPageGlobalObject = "__TRAMA__";

}  // namespace vb::shell
