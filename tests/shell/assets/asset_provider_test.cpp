// The asset provider over tables laid out as the packer lays them: streams that do not decode,
// and the order of the policy hashes. The program's packed page is the base table.
#include "shell/assets/asset_provider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "context/packed_local_page.hpp"
#include "pack_page/perfect_hash.hpp"

namespace vb::shell {
namespace {

using context::packed_local_page;

// Copies each character as one byte, for a stream given as plain text.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// A table with the packed layout whose streams are replaced: none of them may decode.
TEST(AssetProvider, StreamsThatDoNotDecodeGiveNothing) {
  const AssetTable& packed = packed_local_page();
  const auto main_js = std::find_if(packed.assets.entries.begin(), packed.assets.entries.end(),
                                    [](const AssetEntry& e) { return e.key == "/main.js"; });
  ASSERT_NE(main_js, packed.assets.entries.end());
  // The packed stream for /main.js is copied so each bad stream below can be cut from or added to
  // it.
  const std::vector<std::uint8_t> good(main_js->stored.begin(), main_js->stored.end());

  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  // In order: empty, first half, all but the last byte, one extra zero byte after the end, plain
  // text, and 0xff bytes.
  const std::vector<std::vector<std::uint8_t>> bad_streams = {
      {},
      {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)},
      {good.begin(), good.end() - 1},
      trailing,
      bytes_of("not brotli at all"),
      {0xff, 0xff, 0xff, 0xff},
  };
  for (std::size_t i = 0; i < bad_streams.size(); ++i) {
    SCOPED_TRACE("bad stream " + std::to_string(i));
    // Only /main.js changes, and /index.html must still decode, so one bad stream fails its own
    // asset only. entries is declared before provider, so it lives at least as long as the
    // provider in each pass.
    std::vector<AssetEntry> entries(packed.assets.entries.begin(), packed.assets.entries.end());
    for (AssetEntry& entry : entries) {
      if (entry.key == "/main.js") entry.stored = bad_streams[i];
    }
    AssetTable table = packed;
    table.assets.entries = entries;
    const AssetProvider provider(table);
    EXPECT_FALSE(provider.fetch_asset("/main.js").has_value());
    EXPECT_TRUE(provider.fetch_asset("/index.html").has_value());
  }
}

TEST(AssetProvider, PageHashesPutTheGlobalListFirst) {
  // Static storage, so the spans placed in the table refer to arrays that outlive the provider.
  static constexpr PolicyHash kGlobal[] = {{PolicyHash::Kind::script, "'sha256-global'"}};
  static constexpr PolicyHash kPage[] = {{PolicyHash::Kind::style, "'sha256-style'"},
                                         {PolicyHash::Kind::script, "'sha256-inline'"}};
  const std::string_view keys[] = {"/index.html", "/other.html"};
  auto layout = vb::tools::build_perfect_hash(keys, 7);
  ASSERT_TRUE(layout.has_value());
  std::vector<PageHashEntry> entries;
  // Entries are stored in slot order from slot_to_key, the order the hash lookup expects. Only key
  // 0, /index.html, gets kPage.
  for (std::size_t key : layout->slot_to_key) {
    entries.push_back(
        {keys[key], key == 0 ? std::span<const PolicyHash>(kPage) : std::span<const PolicyHash>()});
  }
  AssetTable table = packed_local_page();
  table.global_hashes = kGlobal;
  table.page_hash_displacements = layout->displacements;
  table.page_hash_entries = entries;
  table.page_hash_key = layout->hash_key;
  const AssetProvider provider(table);

  // The global hash comes first, then the page's own in stored order. Pages with no entries of
  // their own, or not in the table, get only the global one.
  const std::vector<PolicyHash> index = provider.page_hashes("/index.html");
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[0].text, "'sha256-global'");
  EXPECT_EQ(index[1].text, "'sha256-style'");
  EXPECT_EQ(index[1].kind, PolicyHash::Kind::style);
  EXPECT_EQ(index[2].text, "'sha256-inline'");
  EXPECT_EQ(provider.page_hashes("/other.html").size(), 1u);
  EXPECT_EQ(provider.page_hashes("/missing.html").size(), 1u);
}

}  // namespace
}  // namespace vb::shell
