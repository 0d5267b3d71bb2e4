/*
 * Builds the hidden temporary name by joining a dot, the kept start of the note's name, the tag,
 * the number in hex and the end. Parsing checks the fixed-length suffix from the back, so the kept
 * name may hold any bytes, and the number is read back only when that kept name matches the same
 * cut of `final_name`.
 */
#include "platform/save_temp_name.hpp"

namespace vb::platform {

namespace {

constexpr std::string_view kTag = ".zvsave-";
constexpr std::string_view kEnd = ".tmp";
constexpr std::size_t kHexDigits = 16;
constexpr std::size_t kNameKept = 64;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The kept start of the name; never cuts a UTF-8 character in two.
std::string_view kept_part(std::string_view name) {
  if (name.size() <= kNameKept) return name;
  // `end` starts at the first byte cut off; stepping back over continuation bytes (10xxxxxx) moves
  // the cut before a character's lead byte: a two-byte character at bytes 63 and 64 gives end =
  // 63.
  std::size_t end = kNameKept;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

}  // namespace

std::string save_temp_name(std::string_view final_name, std::uint64_t number) {
  std::string name = ".";
  name += kept_part(final_name);
  name += kTag;
  // Sixteen digits, highest first and zero-padded: 255 gives "00000000000000ff".
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(number >> shift) & 0xF];
  name += kEnd;
  return name;
}

bool is_save_temp_name(std::string_view name) {
  const std::size_t suffix = kTag.size() + kHexDigits + kEnd.size();
  // The suffix is 8 + 16 + 4 = 28 bytes, so a name needs at least 29, the kept name being possibly
  // empty.
  if (name.size() < 1 + suffix || name.front() != '.' || !name.ends_with(kEnd)) return false;
  const std::string_view tail = name.substr(name.size() - suffix);
  if (!tail.starts_with(kTag)) return false;
  for (std::size_t i = kTag.size(); i < kTag.size() + kHexDigits; ++i) {
    // Only lowercase digits pass, as save_temp_name writes them.
    if (!is_hex(tail[i])) return false;
  }
  return true;
}

std::optional<std::uint64_t> save_temp_number(std::string_view name, std::string_view final_name) {
  if (!is_save_temp_name(name)) return std::nullopt;
  const std::size_t suffix = kTag.size() + kHexDigits + kEnd.size();
  // The text between the leading dot and the tag must equal the kept part exactly.
  if (name.substr(1, name.size() - 1 - suffix) != kept_part(final_name)) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : name.substr(name.size() - suffix + kTag.size(), kHexDigits)) {
    // is_hex has already passed each digit, so each one adds a value from 0 to 15.
    number = number << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return number;
}

}  // namespace vb::platform
