#pragma once
// The legacy decoders of the web's encoding standard, by its algorithms over its indexes.

#include <optional>
#include <string>
#include <string_view>

namespace vb::chat {

// `bytes` in `encoding` (a name given by encoding_for_label) as UTF-8, malformed input as U+FFFD.
// Nothing for an encoding that is no legacy one (UTF-8, UTF-16, replacement, x-user-defined).
std::optional<std::string> decode_legacy(std::string_view bytes, std::string_view encoding);

}  // namespace vb::chat
