#pragma once
// The per-run invoke key: 16 random bytes written as 20 characters of the Z85 alphabet.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::shell {

inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Each byte quadruple read big-endian, then five digits, most significant first.
std::string z85_key_from_bytes(const std::array<std::uint8_t, 16>& bytes);

// 16 bytes from the system's random source.
Result<std::array<std::uint8_t, 16>> system_random_bytes();

// A fresh key from the system's random source.
Result<std::string> make_invoke_key();

// 32 lowercase hex digits: the form of the shell's random ids (document tokens, piece ids).
bool is_random_hex_id(std::string_view id);

// Compares without an early exit, so the time taken says nothing about the key.
bool invoke_key_matches(std::string_view expected, std::string_view given);

}  // namespace vb::shell
