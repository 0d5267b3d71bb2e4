/*
 * Turns a URL host into its serialized form: a bracketed IPv6 literal, an opaque percent-encoded
 * host, an IPv4 address, or an ASCII domain. parse_host picks the branch. A domain is
 * percent-decoded and repaired to UTF-8. It is mapped with uts46_to_ascii unless it is plain
 * ASCII, then checked for forbidden code points. Finally it is parsed as IPv4 when its last label
 * looks numeric. A failure at any step gives nullopt.
 */
#include "url/host.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "text/ascii_case.hpp"
#include "text/utf8_lossy.hpp"
#include "url/domain_to_ascii.hpp"
#include "url/percent_encoding.hpp"

namespace vb::url {
namespace {

// The length is given explicitly because the set begins with a NUL byte, which would otherwise end
// the literal at once.
constexpr std::string_view kForbiddenHost{"\0\t\n\r #/:<>?@[\\]^|", 17};

bool is_forbidden_domain_code_point(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  // Lower-cases a letter by setting bit 0x20, so 'B' and 'b' both give 11. It expects a character
  // already checked as a hex digit.
  return (c | 0x20) - 'a' + 10;
}
using text::ascii_lower;

// Always returns at least one part. A trailing dot yields an empty last part, so "1.2." gives
// {"1", "2", ""}.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One IPv4 part in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix). Values beyond
// 2^32 are clamped: any of them is already too large for every position.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // A lone "0" stays decimal. "0x" with nothing after leaves an empty input, so the value is 0.
  // "08" is read as octal and fails on the '8'.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping also keeps value * radix from overflowing 64 bits on long digit strings.
    if (value > 0xFFFFFFFFFFULL) value = 0xFFFFFFFFFFULL;
  }
  return value;
}

// Looks only at the last label, ignoring one trailing dot. "a.1." and "a.0x10" count as numeric,
// while "a.b" does not. An empty last label, as in "a..", gives false.
bool ends_in_a_number(std::string_view input) {
  if (input.empty()) return false;
  std::string_view rest = input;
  if (rest.back() == '.') {
    if (rest.size() == 1) return false;
    rest.remove_suffix(1);
  }
  const std::size_t dot = rest.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // Only one trailing empty part, from a final dot, is dropped. An empty part anywhere else fails
  // in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[parts.size() - 1];
  // The last part fills the bytes that are left. With two parts it may use three bytes, so
  // "1.65536" passes the 2^24 limit and gives 1.1.0.0.
  if (last >= (std::uint64_t{1} << (8 * (5 - parts.size())))) return std::nullopt;
  std::uint64_t address = last;
  // Each leading part is one byte, placed from the top: part i goes to bits 24 - 8i.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
  // A leading "::" must be doubled; compression is then recorded at piece 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return std::nullopt;
    if (input[p] == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < n && is_hex_digit(input[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[p]));
      ++p;
      ++length;
    }
    // A '.' after hex digits means those digits begin an embedded IPv4 address. The digits are
    // backed up and reparsed as decimal into the last two pieces, which requires piece to be at
    // most 6.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (p < n) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const int number = input[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after "::" to the end of the address, swapping from the back. For
  // "1::2", the pieces [1, 2, 0, ...] with compress 1 and piece 2 give one swap of address[7] and
  // address[1], yielding 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::size_t best_start = 8;
  // A starting length of 1 and the strict > below mean that only runs of two or more qualify, and
  // a tie keeps the first run.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // After "::" the rest of the zero run is skipped; the next non-zero piece clears the flag.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // At index 0 both colons are written; elsewhere the previous piece has already written one.
      // [1, 0, 0, 0, 0, 0, 0, 1] gives "[1::1]".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 15U;
      // Leading zero digits are dropped, but the last digit always prints, so a zero piece gives
      // "0".
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Rejects forbidden host code points outright, then percent-encodes the rest with kC0ControlSet.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  return percent_encode(input, kC0ControlSet);
}

}  // namespace

bool is_forbidden_host_code_point(char c) {
  return kForbiddenHost.find(c) != std::string_view::npos;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool plain_ascii = true;
  for (char c : domain) plain_ascii = plain_ascii && static_cast<unsigned char>(c) < 0x80;
  if (plain_ascii) {
    // An ASCII domain is only lower-cased, "xn--" labels included: they are not decoded.
    std::string out(domain);
    for (char& c : out) c = ascii_lower(c);
    for (char c : out) {
      if (is_forbidden_domain_code_point(c)) return std::nullopt;
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  auto result = uts46_to_ascii(domain);
  // An empty mapping result is rejected in the same way as a mapping error.
  if (!result || result->empty()) return std::nullopt;
  for (char c : *result) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  return result;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // The brackets are stripped before IPv6 parsing, and serialize_ipv6 adds them back.
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decoding comes before the UTF-8 repair, so encoded multibyte sequences become
  // characters. The lossy repair then gives domain_to_ascii the valid UTF-8 that uts46_to_ascii
  // expects.
  const std::string domain = input.find('%') == std::string_view::npos
                                 ? text::utf8_lossy(input)
                                 : text::utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace vb::url
