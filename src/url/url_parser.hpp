#pragma once
// The basic URL parser with its state machine, for the URL type and the pattern canonicalisers
// (which start it in a component's state on a record of their own).

#include <string_view>

#include "url/url.hpp"

namespace vb::url {

// Runs the parser over `input` into `url`. Returns false on failure.
bool basic_parse(std::string_view input, const Url* base, Url& url);

// The states the pattern canonicalisers start the parser in, on a record they prepared;
// parsing stops where that component ends. The scheme states are not among them: changing a
// scheme has rules of its own that nothing here needs.
enum class ComponentState { kHostname, kPort, kPathStart, kOpaquePath, kQuery, kFragment };
bool parse_component(std::string_view input, Url& url, ComponentState state);

bool is_special_scheme(std::string_view scheme);

}  // namespace vb::url
