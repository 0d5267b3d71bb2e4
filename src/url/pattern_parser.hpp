#pragma once
// Pattern strings of URL patterns: the tokenizer, the part list parser and the way back from a
// part list to its normalised pattern string.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::url {

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct PatternToken {
  TokenType type = TokenType::kEnd;
  std::size_t index = 0;   // where the token starts in the input
  std::string_view value;  // a view into the tokenized input
};

enum class TokenizePolicy { kStrict, kLenient };

// Strict tokenizing fails on a malformed escape, name or regexp; lenient turns it into an
// invalid-char token.
Result<std::vector<PatternToken>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // fixed text, or the regexp source of a regexp part
  PartModifier modifier = PartModifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct PatternOptions {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};

PatternOptions default_options();
PatternOptions hostname_options();
PatternOptions pathname_options();

// Canonicalises a piece of fixed text of one component; an error fails the compilation.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               const EncodingCallback& encode);

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_pattern_string(std::string_view input);

}  // namespace vb::url
