/*
 * Looks up packed files and their policy hashes in two static perfect-hash tables. static_map_slot
 * gives the one slot a key could occupy, and the key stored there is then compared, because a key
 * that is absent still hashes to some slot. fetch_asset decodes the brotli stream on every call,
 * and page_hashes puts the global hashes ahead of a page's own.
 */
#include "shell/assets/asset_provider.hpp"

#include "shell/assets/asset_decoder.hpp"
#include "shell/assets/static_map_hash.hpp"

namespace vb::shell {
namespace {

const AssetEntry* find_asset(const StaticMap& map, std::string_view key) {
  const auto slot = static_map_slot(map.displacements, map.entries.size(), map.hash_key, key);
  if (!slot) return nullptr;
  const AssetEntry& entry = map.entries[*slot];
  // A key that is not in the map lands on another entry's slot, and this comparison turns that
  // into a miss.
  return entry.key == key ? &entry : nullptr;
}

const PageHashEntry* find_page_hashes(const AssetTable& table, std::string_view key) {
  const auto slot = static_map_slot(table.page_hash_displacements, table.page_hash_entries.size(),
                                    table.page_hash_key, key);
  if (!slot) return nullptr;
  const PageHashEntry& entry = table.page_hash_entries[*slot];
  return entry.key == key ? &entry : nullptr;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetProvider::fetch_asset(std::string_view key) const {
  const AssetEntry* entry = find_asset(table_.assets, key);
  if (entry == nullptr) return std::nullopt;
  // A stream that fails to decode also returns nothing, so a caller cannot tell it from a miss.
  return decode_stored_asset(entry->stored);
}

std::vector<AssetEntry> AssetProvider::all_assets() const {
  // Only the key and stream views are copied, not the stored bytes.
  return {table_.assets.entries.begin(), table_.assets.entries.end()};
}

std::vector<PolicyHash> AssetProvider::page_hashes(std::string_view key) const {
  // A page with no entry of its own gets the global hashes alone.
  std::vector<PolicyHash> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
  if (const PageHashEntry* entry = find_page_hashes(table_, key)) {
    hashes.insert(hashes.end(), entry->hashes.begin(), entry->hashes.end());
  }
  return hashes;
}

}  // namespace vb::shell
