/*
 * Builds a hash-and-displace layout. Keys are hashed with a candidate hash key and grouped into
 * buckets of about five by their g value. Each bucket, largest first, searches for a pair (d1, d2)
 * that sends all its keys to free slots through (d1*f1 + d2 + f2) mod n. If any bucket cannot be
 * placed, the whole attempt is dropped and build_perfect_hash tries the next mixed seed, up to
 * 1000 times.
 */
#include "pack_page/perfect_hash.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "shell/assets/static_map_hash.hpp"

namespace vb::tools {
namespace {

constexpr std::size_t kKeysPerPair = 5;
constexpr int kHashKeyAttempts = 1000;

std::optional<PerfectHashLayout> try_hash_key(std::span<const std::string_view> keys,
                                              std::uint64_t hash_key) {
  const std::size_t n = keys.size();
  // Rounded up, so 12 keys give 3 pairs and therefore 6 displacement entries.
  const std::size_t pair_count = (n + kKeysPerPair - 1) / kKeysPerPair;
  const auto entry_count = static_cast<std::uint32_t>(n);

  std::vector<shell::StaticMapHash> hashes;
  std::vector<std::vector<std::size_t>> buckets(pair_count);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(shell::static_map_hash(keys[i], hash_key));
    buckets[hashes.back().g % pair_count].push_back(i);
  }

  // The fullest buckets first, while most slots are still free.
  std::vector<std::size_t> bucket_order(pair_count);
  for (std::size_t b = 0; b < pair_count; ++b) bucket_order[b] = b;
  std::stable_sort(bucket_order.begin(), bucket_order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  // Every slot_to_key entry starts at n, which marks the slot free. Displacements stay 0 for
  // buckets that are empty.
  PerfectHashLayout layout{hash_key, std::vector<std::uint32_t>(2 * pair_count, 0),
                           std::vector<std::size_t>(n, n)};
  std::vector<std::uint32_t> slots;
  for (std::size_t b : bucket_order) {
    const std::vector<std::size_t>& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < entry_count && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < entry_count && !placed; ++d2) {
        slots.clear();
        for (std::size_t key : bucket) {
          const std::uint32_t slot = (d1 * hashes[key].f1 + d2 + hashes[key].f2) % entry_count;
          // A slot already taken by an earlier bucket, or by another key of this same bucket,
          // rejects this (d1, d2).
          if (layout.slot_to_key[slot] != n ||
              std::find(slots.begin(), slots.end(), slot) != slots.end()) {
            break;
          }
          slots.push_back(slot);
        }
        // A break left slots shorter than the bucket, so this pair failed and the next one is
        // tried.
        if (slots.size() != bucket.size()) continue;
        for (std::size_t k = 0; k < bucket.size(); ++k) layout.slot_to_key[slots[k]] = bucket[k];
        layout.displacements[2 * b] = d1;
        layout.displacements[2 * b + 1] = d2;
        placed = true;
      }
    }
    // d1 and d2 each range over [0, n), so up to n*n pairs are tried per bucket before this hash
    // key is given up.
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string_view> keys,
                                             std::uint64_t seed) {
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) {
    return fail(std::string("duplicate key in the perfect-hash map"));
  }
  // With no keys the search is skipped, and the layout carries the seed itself, not a mixed key.
  if (keys.empty()) return PerfectHashLayout{seed, {}, {}};
  for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt) {
    const std::uint64_t hash_key = shell::mix64(seed + static_cast<std::uint64_t>(attempt));
    if (auto layout = try_hash_key(keys, hash_key)) return std::move(*layout);
  }
  return fail(std::string("no perfect-hash layout found for these keys"));
}

}  // namespace vb::tools
