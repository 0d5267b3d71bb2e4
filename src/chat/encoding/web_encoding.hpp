#pragma once
// Text decoding by the labels and decoders of the web's encoding standard, for answer bodies
// that are read whole.

#include <optional>
#include <string>
#include <string_view>

namespace vb::chat {

// The encoding's name for a label ("latin1" -> "windows-1252"); ASCII white space around the
// label and ASCII case are ignored. Nothing for an unknown label.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes a whole body to UTF-8: a byte order mark overrides `encoding` and is dropped; malformed
// input becomes U+FFFD. `encoding` is a name given by encoding_for_label.
std::string decode_web_text(std::string_view bytes, std::string_view encoding);

}  // namespace vb::chat
