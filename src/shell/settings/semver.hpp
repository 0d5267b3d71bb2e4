#pragma once
// Semantic versions (major.minor.patch[-pre][+build]) and their strict parser.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // dot-separated identifiers, empty when none
  std::string build_metadata;  // dot-separated identifiers, empty when none

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// The error text names the first fault and its byte position.
Result<SemVer> parse_semver(std::string_view text);

// The text form, which parse_semver reads back to the same version.
std::string semver_text(const SemVer& version);

}  // namespace vb::shell
