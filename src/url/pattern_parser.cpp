/*
 * Turns a URL pattern string into a list of parts, and a part list back into a pattern string.
 * Tokenizer walks the text one code point at a time and emits tokens for wildcards, modifiers,
 * escapes, braces, names and parenthesized regular expressions. Under the strict policy a
 * malformed spot ends tokenizing with an error; otherwise it becomes an invalid-character token.
 * PartListParser consumes the tokens in order, gathering fixed text in a pending buffer that is
 * encoded and flushed as one fixed part before each group part and at the end.
 * generate_pattern_string adds braces and escapes wherever the plain spelling would parse back
 * into different parts.
 */
#include "url/pattern_parser.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "text/code_point.hpp"
#include "text/utf8_lossy.hpp"
#include "url/identifier_chars.hpp"
#include "url/percent_encoding.hpp"

namespace vb::url {
namespace {

// A regexp token that spells exactly this becomes a full wildcard part. Generation writes it back
// in parentheses when a bare "*" would be read as a modifier.
constexpr std::string_view kFullWildcardRegexp = ".*";

bool is_ascii(char32_t c) {
  return c < 0x80;
}

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Each branch must move index_ forward through add, or the loop would never end; next_index_
  // holds the position just past the current code point.
  Result<std::vector<PatternToken>> run() {
    while (index_ < input_.size()) {
      next_index_ = index_;
      const char32_t c = text::next_code_point(input_, next_index_);
      if (c == '*') {
        add_default(TokenType::kAsterisk);
      } else if (c == '+' || c == '?') {
        add_default(TokenType::kOtherModifier);
      } else if (c == '\\') {
        // A trailing backslash has nothing to escape; in lenient mode the backslash alone becomes
        // an invalid-character token.
        if (next_index_ >= input_.size()) {
          if (!error(next_index_, index_)) return fail(std::string("pattern ends with '\\'"));
          continue;
        }
        const std::size_t escaped_index = next_index_;
        text::next_code_point(input_, next_index_);
        // The token's value is only the escaped code point, without the backslash: for "\*" the
        // value is "*" and index_ moves two bytes.
        add(TokenType::kEscapedChar, next_index_, escaped_index, next_index_ - escaped_index);
      } else if (c == '{') {
        add_default(TokenType::kOpen);
      } else if (c == '}') {
        add_default(TokenType::kClose);
      } else if (c == ':') {
        if (!name()) return fail(std::string("invalid group name in pattern"));
      } else if (c == '(') {
        if (!regexp()) return fail(std::string("invalid regular expression group in pattern"));
      } else {
        add_default(TokenType::kChar);
      }
    }
    // The end token has an empty value at the input's size; the parser relies on it to flush
    // trailing fixed text.
    add(TokenType::kEnd, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  // The token is recorded at index_, the start of its source text, while its value may be a
  // narrower range, such as a name without its ':'.
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back({type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }
  void add_default(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

  // False when the policy is strict and the tokenizing must stop.
  bool error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) return false;
    add(TokenType::kInvalidChar, next_position, value_position, next_position - value_position);
    return true;
  }

  // Takes the longest run of name code points after ':', testing the first one with the stricter
  // first-character rule. An empty name, as in ":/", is an error; in lenient mode only the ':'
  // becomes invalid and scanning resumes right after it.
  bool name() {
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      std::size_t after = position;
      const char32_t c = text::next_code_point(input_, after);
      if (!is_valid_name_code_point(c, position == start)) break;
      position = after;
    }
    if (position <= start) return error(start, index_);
    add(TokenType::kName, position, start, position - start);
    return true;
  }

  // Scans from just past '(' to the matching ')' while counting depth, accepting only ASCII. A
  // leading '?' is rejected, and any nested '(' must be followed by '?'. An escape skips the next
  // code point, so "\)" does not close the group.
  bool regexp() {
    std::size_t depth = 1;
    std::size_t position = next_index_;
    const std::size_t start = position;
    while (position < input_.size()) {
      std::size_t after = position;
      const char32_t c = text::next_code_point(input_, after);
      if (!is_ascii(c)) return error(start, index_);
      if (position == start && c == '?') return error(start, index_);
      if (c == '\\') {
        if (after >= input_.size()) return error(start, index_);
        const char32_t escaped = text::next_code_point(input_, after);
        if (!is_ascii(escaped)) return error(start, index_);
        position = after;
        continue;
      }
      if (c == ')') {
        if (--depth == 0) {
          position = after;
          break;
        }
      } else if (c == '(') {
        ++depth;
        if (after >= input_.size()) return error(start, index_);
        std::size_t peek = after;
        if (text::next_code_point(input_, peek) != '?') return error(start, index_);
      }
      position = after;
    }
    // The input ran out while parentheses were still open.
    if (depth != 0) return error(start, index_);
    // position is just past the closing ')', so subtracting one drops it: "(a)" gives start 1,
    // position 3, length 1. "()" gives length 0, which is rejected.
    const std::size_t length = position - start - 1;
    if (length == 0) return error(start, index_);
    add(TokenType::kRegexp, position, start, length);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<PatternToken> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
};

// Works byte by byte; the special sets are ASCII, so the bytes of a multi-byte code point are
// never escaped.
std::string backslash_escape(std::string_view input, std::string_view special) {
  std::string out;
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string escape_regexp_string(std::string_view input) {
  return backslash_escape(input, ".+*?^${}()[]|/\\");
}

class PartListParser {
 public:
  PartListParser(std::vector<PatternToken> tokens, const PatternOptions& options,
                 const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        encode_(encode),
        options_(options),
        segment_wildcard_("[^" + escape_regexp_string(options.delimiter) + "]+?") {}

  // Char, name, then regexp or wildcard are tried in that order, so in "/:id" the "/" is read
  // first. When that char is not the options prefix it goes to pending text: with prefix "/",
  // "/:id" gives a group with prefix "/", while "-:id" gives fixed "-" and a group with an empty
  // prefix.
  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const PatternToken* char_token = try_consume(TokenType::kChar);
      const PatternToken* name_token = try_consume(TokenType::kName);
      const PatternToken* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::string prefix = char_token ? std::string(char_token->value) : std::string();
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        if (!flush_pending()) return fail(std::move(error_));
        const PatternToken* modifier = try_consume_modifier();
        if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier)) {
          return fail(std::move(error_));
        }
        continue;
      }
      // No group follows, so a char or escaped char is plain fixed text appended to pending.
      const PatternToken* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
      if (fixed != nullptr) {
        pending_ += fixed->value;
        continue;
      }
      // Inside braces, text before the name or regexp is the prefix and text after it is the
      // suffix.
      if (try_consume(TokenType::kOpen) != nullptr) {
        const std::string prefix = consume_text();
        const PatternToken* group_name = try_consume(TokenType::kName);
        const PatternToken* group_regexp = try_consume_regexp_or_wildcard(group_name);
        const std::string suffix = consume_text();
        if (try_consume(TokenType::kClose) == nullptr) {
          return fail(std::string("pattern group is not closed by '}'"));
        }
        const PatternToken* modifier = try_consume_modifier();
        if (!add_part(prefix, group_name, group_regexp, suffix, modifier)) {
          return fail(std::move(error_));
        }
        continue;
      }
      // Anything left must be the end token; a stray modifier such as a lone "?" lands here as an
      // unexpected character.
      if (!flush_pending()) return fail(std::move(error_));
      if (try_consume(TokenType::kEnd) == nullptr) {
        return fail(std::string("unexpected character in pattern"));
      }
    }
    return std::move(parts_);
  }

 private:
  const PatternToken* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const PatternToken* try_consume_regexp_or_wildcard(const PatternToken* name_token) {
    const PatternToken* token = try_consume(TokenType::kRegexp);
    // "*" counts as a wildcard only without a name; after a name it stays for
    // try_consume_modifier, so ":id*" is a segment wildcard with zero-or-more.
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::kAsterisk);
    return token;
  }
  const PatternToken* try_consume_modifier() {
    const PatternToken* token = try_consume(TokenType::kOtherModifier);
    return token ? token : try_consume(TokenType::kAsterisk);
  }
  std::string consume_text() {
    std::string out;
    for (;;) {
      const PatternToken* token = try_consume(TokenType::kChar);
      if (token == nullptr) token = try_consume(TokenType::kEscapedChar);
      if (token == nullptr) return out;
      out += token->value;
    }
  }

  bool encode(std::string_view text, std::string& out) {
    auto encoded = encode_(text);
    if (!encoded) {
      error_ = std::move(encoded).error();
      return false;
    }
    out = std::move(*encoded);
    return true;
  }

  // On an encoding failure pending_ is kept, error_ is set and nothing is added.
  bool flush_pending() {
    if (pending_.empty()) return true;
    Part part;
    if (!encode(pending_, part.value)) return false;
    pending_.clear();
    parts_.push_back(std::move(part));
    return true;
  }

  // Braces holding only text and no modifier, like "{abc}", just merge into pending text. Text
  // with a modifier becomes a fixed part carrying it. Empty braces with a modifier add nothing.
  bool add_part(const std::string& prefix, const PatternToken* name_token,
                const PatternToken* regexp_or_wildcard, const std::string& suffix,
                const PatternToken* modifier_token) {
    PartModifier modifier = PartModifier::kNone;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?") modifier = PartModifier::kOptional;
      if (modifier_token->value == "*") modifier = PartModifier::kZeroOrMore;
      if (modifier_token->value == "+") modifier = PartModifier::kOneOrMore;
    }
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == PartModifier::kNone) {
      pending_ += prefix;
      return true;
    }
    if (!flush_pending()) return false;
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      if (prefix.empty()) return true;
      Part part;
      if (!encode(prefix, part.value)) return false;
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return true;
    }
    Part part;
    part.modifier = modifier;
    std::string regexp_value;
    if (regexp_or_wildcard == nullptr) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    part.type = PartType::kRegexp;
    // For example "([^/]+?)" with delimiter "/" becomes a segment wildcard with an empty value,
    // and "(.*)" a full wildcard.
    if (regexp_value == segment_wildcard_) {
      part.type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      part.type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    part.value = std::move(regexp_value);
    if (name_token != nullptr) {
      part.name = name_token->value;
    } else {
      // Unnamed groups are numbered 0, 1, 2… in order of appearance; the counter advances only for
      // them.
      part.name = std::to_string(next_numeric_name_++);
    }
    // A set of the names so far: a scan of the parts would make long patterns quadratic.
    if (!names_.insert(part.name).second) {
      error_ = "duplicate group name in pattern: " + part.name;
      return false;
    }
    // The prefix and suffix are encoded only after the name check passes; a failure leaves the
    // part unadded.
    if (!encode(prefix, part.prefix) || !encode(suffix, part.suffix)) return false;
    parts_.push_back(std::move(part));
    return true;
  }

  std::vector<PatternToken> tokens_;
  // Held by reference: the parser must not outlive the callback and options it was given, as
  // parse_pattern_string keeps both alive across run.
  const EncodingCallback& encode_;
  const PatternOptions& options_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::unordered_set<std::string> names_;
  std::string pending_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
  std::string error_;
};

std::string_view modifier_text(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kOptional:
      return "?";
    case PartModifier::kZeroOrMore:
      return "*";
    case PartModifier::kOneOrMore:
      return "+";
    case PartModifier::kNone:
      break;
  }
  return "";
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns 0 for empty text, and callers read 0 as "no prefix".
char32_t first_code_point(std::string_view s) {
  std::size_t i = 0;
  return s.empty() ? 0 : text::next_code_point(s, i);
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte: for "aé", bytes 61 C3 A9, start
// moves from 2 to 1 and then é is decoded.
char32_t last_code_point(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return text::next_code_point(s, start);
}

}  // namespace

PatternOptions default_options() {
  return {};
}
PatternOptions hostname_options() {
  return {".", "", false};
}
PatternOptions pathname_options() {
  return {"/", "/", false};
}

Result<std::vector<PatternToken>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

Result<std::vector<Part>> parse_pattern_string(std::string_view raw_input,
                                               const PatternOptions& options,
                                               const EncodingCallback& encode) {
  // Tokens view the text, which stays alive (and well-formed) for the whole parse.
  const std::string input = text::utf8_lossy(raw_input);
  auto tokens = tokenize(input, TokenizePolicy::kStrict);
  if (!tokens) return fail(std::move(tokens).error());
  return PartListParser(std::move(*tokens), options, encode).run();
}

// Escapes every character the tokenizer gives a meaning to, so the text parses back as fixed text.
std::string escape_pattern_string(std::string_view input) {
  return backslash_escape(input, "+*?:{}()\\");
}

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  const std::string segment_wildcard = "[^" + escape_regexp_string(options.delimiter) + "]+?";
  const char32_t prefix_code_point = first_code_point(options.prefix);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}";
        result += modifier_text(part.modifier);
      }
      continue;
    }
    // Names starting with an ASCII digit are the parser's numeric names and are left out of the
    // output.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // Braces are needed for a suffix, or for a prefix other than the options prefix, because a
    // bare char before a group is taken as the prefix only when it equals that prefix.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A named segment wildcard would otherwise absorb what follows. Fixed "x" after ":id" would
    // parse back as ":idx", and a following unnamed regexp or "*" would attach to the name as its
    // regexp or modifier.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // Without braces, fixed text ending in the prefix character would lend that character to a
    // prefixless group: fixed "a/" then ":id" would parse back with "/" as the group's prefix.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        prefix_code_point != 0 && last_code_point(previous->value) == prefix_code_point) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no ':' form, so it is written out as its regexp.
      result += "(" + segment_wildcard + ")";
    } else if (part.type == PartType::kFullWildcard) {
      // A bare "*" is written only when unnamed and not readable as a modifier of the previous
      // part; otherwise the wildcard is written as "(.*)".
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::kFixedText ||
           previous->modifier != PartModifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    // A backslash before a suffix that starts with a name character keeps it out of the name:
    // "{:id\x}" keeps "x" as the suffix, where "{:idx}" would name the group "idx".
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace vb::url
