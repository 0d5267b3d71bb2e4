#pragma once
// Host parsing of the URL grammar: domains, IPv4 in its number forms, IPv6, opaque hosts.

#include <optional>
#include <string>
#include <string_view>

namespace vb::url {

// The serialised host ("example.com", "1.2.3.4", "[::1]", an opaque host), or nullopt on
// failure. `is_opaque` is true for the hosts of non-special schemes.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII with beStrict false.
std::optional<std::string> domain_to_ascii(std::string_view domain);

bool is_forbidden_host_code_point(char c);

}  // namespace vb::url
