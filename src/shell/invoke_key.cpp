/*
 * Makes and checks the per-run invoke key. Sixteen bytes from the platform's random source become
 * 20 Z85 characters, and a given key is compared with the expected one over every byte. Also
 * recognises the 32-digit lowercase hex form of random ids.
 */
#include "shell/invoke_key.hpp"

#include <algorithm>

#include "platform/random_bytes.hpp"

namespace vb::shell {

std::string z85_key_from_bytes(const std::array<std::uint8_t, 16>& bytes) {
  std::string key;
  key.reserve(20);
  // Each 4-byte group gives five base-85 digits, because 85^5 exceeds 2^32, so four groups give 20
  // characters; bytes 00 00 00 01 give word 1 and digits 0,0,0,0,1, that is "00001".
  for (std::size_t group = 0; group < 4; ++group) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) word = (word << 8) | bytes[group * 4 + i];
    std::uint32_t divisor = 85u * 85u * 85u * 85u;
    for (int digit = 0; digit < 5; ++digit) {
      key.push_back(kZ85Alphabet[(word / divisor) % 85u]);
      divisor /= 85u;
    }
  }
  return key;
}

Result<std::array<std::uint8_t, 16>> system_random_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = platform::fill_random_bytes(bytes); !filled) {
    return fail("random source failed: " + std::move(filled).error());
  }
  return bytes;
}

Result<std::string> make_invoke_key() {
  auto bytes = system_random_bytes();
  if (!bytes) return fail(std::move(bytes).error());
  return z85_key_from_bytes(*bytes);
}

bool is_random_hex_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
  // Unequal lengths return at once. Equal lengths are scanned to the end, ORing each byte's XOR
  // into one value, so any mismatch leaves a bit set.
  if (expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  }
  return difference == 0;
}

}  // namespace vb::shell
