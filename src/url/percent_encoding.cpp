/*
 * Writes the bytes of an encode set as %XX escapes and turns %XX escapes back into bytes. Encoding
 * appends to a string the caller owns, so URL components can be built in place.
 */
#include "url/percent_encoding.hpp"

namespace vb::url {
namespace {

// Gives the value of one hex digit in either case, or -1, which percent_decode reads as "not a
// digit".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t i = 0;
  while (i < input.size()) {
    // The run of bytes that stay as they are, in one append.
    std::size_t j = i;
    while (j < input.size() && !set.contains(static_cast<unsigned char>(input[j]))) ++j;
    out.append(input.substr(i, j - i));
    if (j == input.size()) return;
    const auto byte = static_cast<unsigned char>(input[j]);
    out += '%';
    // Byte 0xE9 gives kHex[14] and kHex[9], so "%E9".
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
    i = j + 1;
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input: "%41" becomes 'A', while a "%4" at the end or "%zz"
    // is copied byte by byte.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace vb::url
