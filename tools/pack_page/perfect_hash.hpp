#pragma once
// Lays out a static perfect-hash map (hash and displace) over a fixed set of keys.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::tools {

struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<std::uint32_t> displacements;  // d1, d2 per pair
  std::vector<std::size_t> slot_to_key;      // index into the keys given, per entry slot
};

// Tries hash keys derived from `seed` until every key lands in a slot of its own. Duplicate keys
// are an error; no keys give a layout without pairs or entries.
Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string_view> keys,
                                             std::uint64_t seed);

}  // namespace vb::tools
