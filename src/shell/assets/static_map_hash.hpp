#pragma once
// The hash of the static perfect-hash maps, shared by the build tool that lays a map out and the
// program that looks keys up in it: both sides must agree bit for bit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vb::shell {

struct StaticMapHash {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// Seeded FNV-1a over the bytes, then two independent finalisations for the three words.
constexpr StaticMapHash static_map_hash(std::string_view key, std::uint64_t hash_key) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix64(hash_key);
  for (char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= key.size();
  const std::uint64_t a = mix64(h);
  const std::uint64_t b = mix64(h ^ 0x9e3779b97f4a7c15ULL);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
          static_cast<std::uint32_t>(b)};
}

// The only slot in which `key` may sit; nothing for a map without pairs or entries. The caller
// still compares the key stored in that slot.
constexpr std::optional<std::size_t> static_map_slot(std::span<const std::uint32_t> displacements,
                                                     std::size_t entry_count,
                                                     std::uint64_t hash_key, std::string_view key) {
  const std::size_t pair_count = displacements.size() / 2;
  if (pair_count == 0 || entry_count == 0) return std::nullopt;
  const StaticMapHash h = static_map_hash(key, hash_key);
  const std::size_t pair = h.g % pair_count;
  const std::uint32_t d1 = displacements[2 * pair];
  const std::uint32_t d2 = displacements[2 * pair + 1];
  const std::uint32_t mixed = d1 * h.f1 + d2 + h.f2;  // wraps at 32 bits on purpose
  return mixed % static_cast<std::uint32_t>(entry_count);
}

}  // namespace vb::shell
