#pragma once
// Percent-encode sets of the URL grammar and percent-decoding.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vb::url {

// Which ASCII bytes a set encodes; bytes from 0x80 up are always encoded.
class EncodeSet {
 public:
  constexpr EncodeSet() = default;
  constexpr EncodeSet with(std::string_view chars) const {
    EncodeSet out = *this;
    for (char c : chars) out.add(static_cast<unsigned char>(c));
    return out;
  }
  constexpr bool contains(unsigned char byte) const {
    return byte >= 0x80 || ((bits_[byte >> 6] >> (byte & 63)) & 1U) != 0;
  }
  static constexpr EncodeSet c0_control() {
    EncodeSet out;
    for (unsigned char c = 0; c < 0x20; ++c) out.add(c);
    out.add(0x7F);
    return out;
  }

 private:
  constexpr void add(unsigned char byte) { bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }
  std::array<std::uint64_t, 2> bits_{};
};

inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_control();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");

// Appends `input` to `out`, each byte of the set written as %XX (upper-case hex).
void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set);
inline void percent_encode_append(std::string& out, char c, const EncodeSet& set) {
  if (!set.contains(static_cast<unsigned char>(c))) {
    out += c;
    return;
  }
  percent_encode_append(out, std::string_view(&c, 1), set);
}
inline std::string percent_encode(std::string_view input, const EncodeSet& set) {
  std::string out;
  percent_encode_append(out, input, set);
  return out;
}

// %XX sequences become their byte; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace vb::url
