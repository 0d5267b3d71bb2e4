#pragma once
// The per-component canonicalisation of URL patterns (the encoding callbacks) and the
// processing of a component record, for patterns and for the URLs matched against them.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "url/url_pattern.hpp"

namespace vb::url {

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value, std::string_view protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

enum class InitKind { kPattern, kUrl };

// Resolves the record against its base URL and canonicalises it (for kUrl) or escapes the
// inherited parts (for kPattern). For kUrl every component starts as the empty string.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitKind kind);

}  // namespace vb::url
