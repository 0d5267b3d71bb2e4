#pragma once
// Reads a call's JSON arguments into a Json value. Accepts and builds exactly what the general
// JSON library's strict parser does, but copies long strings in runs instead of byte by byte:
// a 10 MB text argument costs a few milliseconds, not a quarter of a second.

#include <cstddef>
#include <string_view>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace vb::shell {

// Arrays and objects nest at most this deep (`[]` is one level). Everything that copies, compares
// or writes a value recurses once per level, so no page value may be deeper.
inline constexpr std::size_t kMaxJsonDepth = 512;

inline constexpr std::string_view kJsonNotValid = "not valid JSON";
inline constexpr std::string_view kJsonTooDeep = "nested more than 512 levels deep";

// One JSON text (surrounding white space and a leading byte-order mark allowed). Strings must be
// valid UTF-8; integers become unsigned or signed integers when they fit and doubles otherwise; a
// duplicated key keeps its last value. The error is kJsonTooDeep as soon as a value opens deeper
// than kMaxJsonDepth, kJsonNotValid for anything else.
Result<Json> read_json(std::string_view text);

}  // namespace vb::shell
