#pragma once
// Reads a call's JSON arguments into a Json value. Accepts and builds exactly what the general
// JSON library's strict parser does, but copies long strings in runs instead of byte by byte:
// a 10 MB text argument costs a few milliseconds, not a quarter of a second.

#include <string_view>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace vb::shell {

// One JSON text (surrounding white space and a leading byte-order mark allowed). Strings must be
// valid UTF-8; integers become unsigned or signed integers when they fit and doubles otherwise; a
// duplicated key keeps its last value. Nesting depth is bounded by memory only.
Result<Json> read_json(std::string_view text);

}  // namespace vb::shell
