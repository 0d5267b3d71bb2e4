#pragma once
// One compiled component of a URL pattern: its normalised pattern string and its matcher.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "url/pattern_matcher.hpp"
#include "url/pattern_parser.hpp"

namespace vb::url {

struct PatternComponent {
  std::string pattern_string;
  ComponentMatcher matcher;
};

Result<PatternComponent> compile_component(std::string_view input, const EncodingCallback& encode,
                                           const PatternOptions& options);

// True when the protocol component matches one of the special schemes.
bool matches_a_special_scheme(const PatternComponent& protocol);

}  // namespace vb::url
