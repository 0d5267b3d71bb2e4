/*
 * Checks the page-packing tools against fixed values: the SHA-256 digest and the Base64 encoder
 * against known vectors, and the perfect-hash builder together with the shell's lookup. The
 * builder's layout (displacements, hash key and slot-to-key order) goes straight into
 * shell::static_map_slot, so the two sides must agree on the hash for every key to land in its own
 * slot.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pack_page/base64.hpp"
#include "pack_page/perfect_hash.hpp"
#include "pack_page/sha256.hpp"
#include "shell/assets/static_map_hash.hpp"
#include "test_files.hpp"

namespace vb::tools {
namespace {

using vb::test::bytes_of;

// Lower-case hex, two digits per byte, high nibble first: {0xab, 0x01} gives "ab01".
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

// FIPS 180-4 examples, and lengths on both sides of the one- and two-block padding limits.
TEST(Sha256, KnownDigests) {
  const struct {
    std::string message;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(sha256(bytes_of(c.message))), c.digest) << "length " << c.message.size();
  }
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  // Lengths 0 to 6 reach each of the three endings: one byte left over pads with "==", two with
  // "=", and three with none.
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
  // These three bytes make the two symbols outside letters and digits, '+' and '/', in a single
  // group.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff, 0xfe}), "+//+");
}

// Every key must be found in its own slot and nowhere else, for small and larger sets.
TEST(PerfectHash, EveryKeyFindsItsOwnSlot) {
  for (std::size_t count : {1u, 2u, 3u, 17u, 300u}) {
    SCOPED_TRACE("keys: " + std::to_string(count));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back("/file" + std::to_string(i) + ".txt");
    const std::vector<std::string_view> keys(names.begin(), names.end());
    // The layout comes back as an error text when the builder fails, which the assertion prints.
    auto layout = build_perfect_hash(keys, 42);
    ASSERT_TRUE(layout.has_value()) << layout.error();
    ASSERT_EQ(layout->slot_to_key.size(), count);
    // The set of slot_to_key values has count members only if no two slots name the same key.
    EXPECT_EQ(std::set<std::size_t>(layout->slot_to_key.begin(), layout->slot_to_key.end()).size(),
              count);
    // Two displacement values per group of up to five keys: 17 keys give (17 + 4) / 5 = 4 groups,
    // so 8 values, and 1 key gives 2.
    EXPECT_EQ(layout->displacements.size(), 2 * ((count + 4) / 5));
    for (std::size_t i = 0; i < count; ++i) {
      const auto slot =
          shell::static_map_slot(layout->displacements, count, layout->hash_key, keys[i]);
      ASSERT_TRUE(slot.has_value());
      EXPECT_EQ(layout->slot_to_key[*slot], i) << keys[i];
    }
  }
}

TEST(PerfectHash, EmptyAndDuplicateKeySets) {
  auto empty = build_perfect_hash({}, 1);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->displacements.empty());
  // With no keys and no displacements, the lookup answers no slot instead of failing.
  EXPECT_FALSE(shell::static_map_slot(empty->displacements, 0, empty->hash_key, "/a"));

  const std::string_view twice[] = {"/a", "/b", "/a"};
  // A key given twice cannot have a slot of its own, so the builder refuses the whole set.
  EXPECT_FALSE(build_perfect_hash(twice, 1).has_value());
}

}  // namespace
}  // namespace vb::tools
