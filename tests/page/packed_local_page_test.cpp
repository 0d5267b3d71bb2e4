// The packed local page: every file stored, found by its key and decoded byte for byte.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "context/packed_local_page.hpp"
#include "shell/assets/asset_provider.hpp"
#include "test_files.hpp"

namespace vb::context {
namespace {

using shell::AssetEntry;
using shell::AssetProvider;
using shell::AssetTable;
using shell::PolicyHash;
using vb::test::source_file;

// Pairs a lookup key with the committed file, relative to the source folder, that it must decode
// to.
struct PageFile {
  std::string_view key;
  std::string file;
};

// Every file of the packed page; the all-assets test also requires the table to hold exactly this
// many entries.
const PageFile kPageFiles[] = {
    {"/index.html", "page/index.html"},
    {"/main.js", "page/main.js"},
    {"/styles.css", "page/styles.css"},
};

// Decodes with the Brotli library directly instead of through the provider. The buffer is one byte
// larger than expected, so a stream that decodes to more than expected_size bytes is not clipped
// to a matching length; on failure the empty result cannot equal a non-empty file.
std::vector<std::uint8_t> decode_independently(std::span<const std::uint8_t> stored,
                                               std::size_t expected_size) {
  std::vector<std::uint8_t> out(expected_size + 1);
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(stored.size(), stored.data(), &size, out.data()) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return {};
  }
  out.resize(size);
  return out;
}

// Builds the policy source for a script hash with OpenSSL alone: the SHA-256 digest,
// Base64-encoded, inside quotes after a sha256- prefix.
std::string openssl_script_hash(const std::vector<std::uint8_t>& script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EXPECT_EQ(EVP_Digest(script.data(), script.size(), digest, &digest_size, EVP_sha256(), nullptr),
            1);
  // EVP_EncodeBlock writes 4 characters per 3 bytes plus a closing NUL, which twice the largest
  // digest size always holds.
  unsigned char encoded[2 * EVP_MAX_MD_SIZE];
  const int encoded_size = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), encoded_size) + "'";
}

TEST(PackedLocalPage, EachKeyDecodesToItsFileByteForByte) {
  const AssetProvider provider(packed_local_page());
  for (const PageFile& page : kPageFiles) {
    SCOPED_TRACE(page.key);
    const std::vector<std::uint8_t> expected = source_file(page.file);
    // source_file gives an empty vector when the file cannot be opened, so this stops a missing
    // file from being compared.
    ASSERT_FALSE(expected.empty());
    const auto decoded = provider.fetch_asset(page.key);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, expected);
    // Decoding twice gives the same bytes: nothing is consumed or cached.
    EXPECT_EQ(provider.fetch_asset(page.key), decoded);
  }
}

// The page is served as it is written: plain ASCII, LF line ends, a final LF.
TEST(PackedLocalPage, PageFilesAreAsciiWithLineFeeds) {
  for (const PageFile& page : kPageFiles) {
    SCOPED_TRACE(page.file);
    const std::vector<std::uint8_t> bytes = source_file(page.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_TRUE(std::none_of(bytes.begin(), bytes.end(),
                             [](std::uint8_t b) { return b == '\r' || b >= 0x80; }));
  }
}

TEST(PackedLocalPage, KeysMatchExactly) {
  const AssetProvider provider(packed_local_page());
  // Near misses of the real keys: other letter case, no leading slash, a shortened or lengthened
  // name, a trailing space, a doubled slash, and the empty and root keys; each must miss.
  for (std::string_view key : {"/Index.html", "index.html", "/favicon.ico", "", "/", "/main.j",
                               "/main.jsx", "/styles.css ", "/INDEX.HTML", "//index.html"}) {
    EXPECT_FALSE(provider.fetch_asset(key).has_value()) << '"' << key << '"';
  }
}

TEST(PackedLocalPage, AllAssetsAreTheStoredCompressedBytes) {
  const AssetProvider provider(packed_local_page());
  const std::vector<AssetEntry> assets = provider.all_assets();
  ASSERT_EQ(assets.size(), std::size(kPageFiles));
  for (const PageFile& page : kPageFiles) {
    SCOPED_TRACE(page.key);
    const auto entry = std::find_if(assets.begin(), assets.end(),
                                    [&](const AssetEntry& a) { return a.key == page.key; });
    ASSERT_NE(entry, assets.end());
    const std::vector<std::uint8_t> file = source_file(page.file);
    // Stored bytes smaller than the file show that the entry holds compressed data, not the raw
    // file.
    EXPECT_LT(entry->stored.size(), file.size());
    EXPECT_EQ(decode_independently(entry->stored, file.size()), file);
  }
}

TEST(PackedLocalPage, EveryPageGetsTheScriptHashOfMainJs) {
  const AssetProvider provider(packed_local_page());
  const std::string expected = openssl_script_hash(source_file("page/main.js"));
  // 53 characters: the 44 Base64 characters of a 32-byte digest, the 8 of the opening quote and
  // sha256- prefix, and the closing quote.
  ASSERT_EQ(expected.size(), 53u);
  // /elsewhere is no stored file, yet it gets the same single hash, so the list does not depend on
  // the key.
  for (std::string_view key : {"/index.html", "/main.js", "/styles.css", "/elsewhere"}) {
    SCOPED_TRACE(key);
    const std::vector<PolicyHash> hashes = provider.page_hashes(key);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].kind, PolicyHash::Kind::script);
    EXPECT_EQ(hashes[0].text, expected);
  }
}

}  // namespace
}  // namespace vb::context
