#pragma once
// The system's decoders for the legacy encodings of the web's encoding standard, where the
// system has no general converter library: each encoding goes through the code page that holds
// its table.

#include <optional>
#include <string>
#include <string_view>

namespace vb::chat {

// `bytes` in `encoding` (a name given by encoding_for_label) as UTF-16, malformed input as
// U+FFFD. Nothing when the system has no code page for the encoding.
std::optional<std::u16string> decode_legacy_text(std::string_view bytes, std::string_view encoding);

}  // namespace vb::chat
