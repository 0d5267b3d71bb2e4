#pragma once
// Helpers shared by the build tools that turn committed files into C++ sources.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::tools {

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// Writes beside the target and renames, so an interrupted build never leaves half a source.
Status<> write_file_atomically(const std::filesystem::path& path, std::string_view text);

// "0x1f, 0x8b, ..." with a line break every 16 bytes, indented by two spaces.
std::string cpp_byte_list(std::span<const std::uint8_t> bytes);

// A C++ string literal for ASCII text; anything else is written as an octal escape.
std::string cpp_string_literal(std::string_view text);

}  // namespace vb::tools
