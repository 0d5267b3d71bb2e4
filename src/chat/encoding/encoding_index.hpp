#pragma once
// The indexes of the web's encoding standard that the legacy decoders read, made at build time.

#include <cstdint>
#include <span>
#include <string_view>

namespace vb::chat {

// The code point of each pointer of the index `name` ("windows-1252", "jis0208", "big5", ...);
// 0 where the index has none. Empty for a name without an index.
std::span<const char32_t> encoding_index(std::string_view name);

// Four-byte gb18030 below U+10000: from `pointer` on, code points follow pointers one to one.
struct GbRange {
  std::uint32_t pointer;
  char32_t code_point;
};
std::span<const GbRange> gb18030_ranges();

}  // namespace vb::chat
