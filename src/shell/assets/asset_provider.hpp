#pragma once
// A packed page: brotli-compressed files in a static perfect-hash map, and the interface
// through which the shell reads them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vb::shell {

struct PolicyHash {
  enum class Kind { script, style } kind;
  std::string_view text;
};

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;  // brotli stream
};

// Hash and displace: pairs (d1, d2), entries, and a 64-bit hash key.
struct StaticMap {
  std::span<const std::uint32_t> displacements;  // d1, d2, d1, d2, ...
  std::span<const AssetEntry> entries;
  std::uint64_t hash_key = 0;
};

struct PageHashEntry {
  std::string_view key;
  std::span<const PolicyHash> hashes;
};

struct AssetTable {
  StaticMap assets;
  std::span<const PolicyHash> global_hashes;
  std::span<const std::uint32_t> page_hash_displacements;
  std::span<const PageHashEntry> page_hash_entries;
  std::uint64_t page_hash_key = 0;
};

class AssetProvider {
 public:
  explicit AssetProvider(const AssetTable& table) : table_(table) {}
  void prepare() const {}
  // The decoded file, or nothing on a miss or a stream that does not decode. Decodes every call.
  std::optional<std::vector<std::uint8_t>> fetch_asset(std::string_view key) const;
  std::vector<AssetEntry> all_assets() const;
  std::vector<PolicyHash> page_hashes(std::string_view key) const;

 private:
  AssetTable table_;
};

}  // namespace vb::shell
