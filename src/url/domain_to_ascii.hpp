#pragma once
// UTS #46 ToASCII with the URL parser's settings: non-transitional, CheckBidi and CheckJoiners on,
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off.

#include <optional>
#include <string>
#include <string_view>

namespace vb::url {

// `domain` is valid UTF-8. nullopt when the mapping reports an error.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace vb::url
