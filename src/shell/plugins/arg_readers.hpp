#pragma once
// Readers for the argument shapes of the core plugins, built on the shell's own readers so every
// refusal is the usual invalid-args text. Optional strings and booleans, and u64, are read with
// the shell's readers (shell/ipc_args.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace vb::shell::plugins {

// A required key whose value may be anything.
Result<const Json*> read_value(std::string_view command, std::string_view key,
                               const PageInvocation& call);

Result<std::uint32_t> read_u32(std::string_view command, std::string_view key,
                               const PageInvocation& call);
Result<std::optional<std::uint32_t>> read_optional_u32(std::string_view command,
                                                       std::string_view key,
                                                       const PageInvocation& call);
Result<double> read_f64(std::string_view command, std::string_view key, const PageInvocation& call);
Result<std::vector<std::string>> read_string_list(std::string_view command, std::string_view key,
                                                  const PageInvocation& call);
// An array of numbers 0..255.
Result<std::vector<std::uint8_t>> read_byte_list(std::string_view command, std::string_view key,
                                                 const PageInvocation& call);

}  // namespace vb::shell::plugins
