#pragma once
// The basic URL parser with its state machine, for the URL type and the pattern canonicalisers
// (which start it in a given state on a blank record).

#include <string_view>

#include "url/url.hpp"

namespace vb::url {

enum class ParserState {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Runs the parser over `input` into `url`. With `state_override`, parsing starts in that state
// on the given record and stops where that component ends. Returns false on failure.
bool basic_parse(std::string_view input, const Url* base, Url& url,
                 const ParserState* state_override = nullptr);

bool is_special_scheme(std::string_view scheme);

}  // namespace vb::url
