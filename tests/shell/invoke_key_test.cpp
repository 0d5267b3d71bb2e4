#include "shell/invoke_key.hpp"

#include <gtest/gtest.h>

namespace vb::shell {
namespace {

TEST(InvokeKey, Z85DigitsOfKnownWords) {
  std::array<std::uint8_t, 16> bytes{};
  EXPECT_EQ(z85_key_from_bytes(bytes), "00000000000000000000");

  // 0xFFFFFFFF = 82 * 85^4 + 77 * 85^3 + 73 * 85^2 + 6 * 85 + 20: no overflow, five digits.
  bytes.fill(0xFF);
  EXPECT_EQ(z85_key_from_bytes(bytes), "%nSc0%nSc0%nSc0%nSc0");

  // The ZeroMQ reference vector 86 4F D2 6F B5 59 F7 5B encodes to "HelloWorld"; the byte order
  // within each word is big-endian.
  bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B, 0, 0, 0, 1, 0, 0, 0, 85};
  EXPECT_EQ(z85_key_from_bytes(bytes), "HelloWorld0000100010");
}

TEST(InvokeKey, FreshKeysAreTwentyAlphabetCharactersAndDiffer) {
  auto first = make_invoke_key();
  auto second = make_invoke_key();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 20u);
  EXPECT_EQ(first->find_first_not_of(kZ85Alphabet), std::string::npos) << *first;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(kZ85Alphabet.size(), 85u);
}

TEST(InvokeKey, MatchIsExact) {
  EXPECT_TRUE(invoke_key_matches("abcde", "abcde"));
  EXPECT_FALSE(invoke_key_matches("abcde", "abcdf"));
  EXPECT_FALSE(invoke_key_matches("abcde", "abcd"));
  EXPECT_FALSE(invoke_key_matches("abcde", ""));
}

}  // namespace
}  // namespace vb::shell
