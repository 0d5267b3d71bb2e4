/*
 * Serves the packed local page from static hash maps. A lookup takes the slot from static_map_slot
 * and then confirms it by comparing the stored key. Found assets are Brotli-decompressed on every
 * fetch, and page_hashes merges the table's global hashes with any per-page ones.
 * VB_ASSETS_BUILTIN_DECODER chooses at build time between a built-in decoder and the Brotli
 * library.
 */
#include "context/asset_provider.hpp"

#ifdef VB_ASSETS_BUILTIN_DECODER
#include "brotli/brotli_decoder.hpp"
#else
#include <brotli/decode.h>
#endif

#include <algorithm>

#include "context/static_map_hash.hpp"

namespace vb::context {
namespace {

const AssetEntry* find_asset(const StaticMap& map, std::string_view key) {
  const auto slot = static_map_slot(map.displacements, map.entries.size(), map.hash_key, key);
  if (!slot) return nullptr;
  const AssetEntry& entry = map.entries[*slot];
  // A slot can hold another key, so this comparison is what rejects a key that is not in the
  // table.
  return entry.key == key ? &entry : nullptr;
}

const PageHashEntry* find_page_hashes(const AssetTable& table, std::string_view key) {
  const auto slot = static_map_slot(table.page_hash_displacements, table.page_hash_entries.size(),
                                    table.page_hash_key, key);
  if (!slot) return nullptr;
  const PageHashEntry& entry = table.page_hash_entries[*slot];
  return entry.key == key ? &entry : nullptr;
}

#ifdef VB_ASSETS_BUILTIN_DECODER
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored) {
  return brotli::brotli_decode(stored);
}
#else
// Streams the whole input through the decoder; the buffer starts at the stored size and doubles.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;

  // Output starts at the compressed size; an empty input starts at zero, and the first pass grows
  // it to 256 bytes.
  std::vector<std::uint8_t> out(stored.size());
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t written = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;

  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // Grows only when full, keeping the bytes already written: 1,000 stored bytes give 1,000, then
    // 2,000, then 4,000 bytes of room.
    if (written == out.size()) out.resize(std::max<std::size_t>(out.size() * 2, 256));
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // The decoder advances next_out and lowers available_out, so the unused room tells how much of
    // the buffer now holds output.
    written = out.size() - available_out;
  }
  BrotliDecoderDestroyInstance(state);

  // NEEDS_MORE_INPUT means the stream was cut short; bytes after the end are corruption too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  // Trims the doubled buffer to the decoded length.
  out.resize(written);
  return out;
}
#endif

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetProvider::fetch_asset(std::string_view key) const {
  const AssetEntry* entry = find_asset(table_.assets, key);
  if (entry == nullptr) return std::nullopt;
  // Decoded anew on each call with nothing cached; corrupt data gives nullopt just as a missing
  // key does.
  return decode_brotli(entry->stored);
}

std::vector<AssetEntry> AssetProvider::all_assets() const {
  return {table_.assets.entries.begin(), table_.assets.entries.end()};
}

std::vector<PolicyHash> AssetProvider::page_hashes(std::string_view key) const {
  // Global hashes come first, then the page's own; a key without an entry gets only the global
  // hashes.
  std::vector<PolicyHash> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
  if (const PageHashEntry* entry = find_page_hashes(table_, key)) {
    hashes.insert(hashes.end(), entry->hashes.begin(), entry->hashes.end());
  }
  return hashes;
}

}  // namespace vb::context
