#pragma once
// The most one call may hand the shell. The engine drops a message of a gigabyte or more without
// a word, so a larger call would never be answered; the page's isolated script refuses it before
// it posts, and the shell once more before it reads the body.

#include <cstddef>
#include <string>

namespace vb::shell {

// Characters of a call's body text as the page sends it: its arguments' JSON text, or the base64
// text of its bytes.
inline constexpr std::size_t kArgumentLimit = std::size_t{512} << 20;

// The failure text of a call beyond kArgumentLimit.
inline std::string argument_limit_text() {
  return "the call's arguments are larger than the " + std::to_string(kArgumentLimit) +
         " characters a call can carry";
}

}  // namespace vb::shell
