/*
 * Parses major.minor.patch, then an optional -pre-release and +build part, strictly from left to
 * right. One shared position moves through the text, so every error can name the byte where
 * reading stopped. The helpers read numbers with an overflow check and dotted identifier lists;
 * the leading-zero rule applies to identifiers only in pre-release. semver_text writes the parts
 * back in the same order.
 */
#include "shell/settings/semver.hpp"

#include <limits>

namespace vb::shell {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::string at(std::string_view what, std::size_t pos) {
  return std::string(what) + " at position " + std::to_string(pos);
}

// One of the three version numbers: decimal, no leading zero, fits 64 bits.
Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos, std::string_view name) {
  const std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    // The check runs before multiplying: value * 10 + digit fits only when value <= (max - digit)
    // / 10, so 18446744073709551615 is accepted and any longer number fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return fail(at(std::string(name) + " number is too large", start));
    }
    value = value * 10 + digit;
    ++pos;
  }
  if (pos == start) return fail(at("expected the " + std::string(name) + " number", start));
  // A lone "0" passes, but "01" fails at the position of its first digit.
  if (pos - start > 1 && text[start] == '0') {
    return fail(at(std::string(name) + " number has a leading zero", start));
  }
  return value;
}

// Dot-separated identifiers up to `stop` (or the end); numeric ones may not have leading zeros
// when `numeric_rule` holds (pre-release), build metadata allows them.
Result<std::string> read_identifiers(std::string_view text, std::size_t& pos, char stop,
                                     bool numeric_rule, std::string_view name) {
  const std::size_t start = pos;
  while (true) {
    const std::size_t id_start = pos;
    bool all_digits = true;
    while (pos < text.size() && is_identifier_char(text[pos])) {
      all_digits = all_digits && is_digit(text[pos]);
      ++pos;
    }
    if (pos == id_start) return fail(at("empty " + std::string(name) + " identifier", id_start));
    // Only identifiers made entirely of digits count as numeric: "rc.01" fails in a pre-release,
    // while "0a" and build metadata "001" pass.
    if (numeric_rule && all_digits && pos - id_start > 1 && text[id_start] == '0') {
      return fail(at(std::string(name) + " identifier has a leading zero", id_start));
    }
    // For build metadata the stop is '\0', so normally only the end of the text ends the list; a
    // '+' inside build metadata fails as an unexpected character.
    if (pos == text.size() || text[pos] == stop) break;
    if (text[pos] != '.') {
      return fail(at("unexpected character in " + std::string(name), pos));
    }
    ++pos;
  }
  // The text is returned without its leading '-' or '+'.
  return std::string(text.substr(start, pos - start));
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  std::size_t pos = 0;
  const char* const names[] = {"major", "minor", "patch"};
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') {
        return fail(at(std::string("expected '.' before the ") + names[i] + " number", pos));
      }
      ++pos;
    }
    auto number = read_number(text, pos, names[i]);
    if (!number) return fail(std::move(number).error());
    *fields[i] = *number;
  }
  // For example, "1.2.3-rc.1+b.5" gives pre_release "rc.1", then build_metadata "b.5"; "1.2.3-"
  // fails with an empty pre-release identifier at position 6.
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    auto pre = read_identifiers(text, pos, '+', true, "pre-release");
    if (!pre) return fail(std::move(pre).error());
    version.pre_release = std::move(*pre);
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    auto build = read_identifiers(text, pos, '\0', false, "build metadata");
    if (!build) return fail(std::move(build).error());
    version.build_metadata = std::move(*build);
  }
  // Trailing text fails here; "1.2.3 " fails at position 5.
  if (pos != text.size()) return fail(at("unexpected character after the version", pos));
  return version;
}

// Empty parts are left out. The parser never yields an empty part, because an empty identifier
// fails, so the text reads back to the same version.
std::string semver_text(const SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build_metadata.empty()) text += "+" + version.build_metadata;
  return text;
}

}  // namespace vb::shell
