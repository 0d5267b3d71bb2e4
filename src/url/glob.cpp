/*
 * Compiles a glob into a list of tokens over code points and matches whole labels against it.
 * compile decodes the pattern with next_code_point, merging star runs and reading escapes and
 * bracket classes with ranges and negation. A pattern with no wildcard, class or escape keeps no
 * tokens and matches by plain string equality. matches walks the label one code point at a time
 * and backtracks only to the most recent run wildcard.
 */
#include "url/glob.hpp"

#include <utility>

#include "text/code_point.hpp"

namespace vb::url {

// `literal` serves kLiteral, and `ranges` and `negated` serve kClass. kAnyRun is handled by the
// matcher itself, so matches_one returns false for it.
struct Glob::Token {
  enum class Kind { kLiteral, kAnyRun, kAnyOne, kClass };
  Kind kind = Kind::kLiteral;
  char32_t literal = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool matches_one(char32_t c) const {
    switch (kind) {
      case Kind::kLiteral:
        return c == literal;
      case Kind::kAnyOne:
        return true;
      case Kind::kClass: {
        bool in = false;
        // Ranges are inclusive, and the result flips when negated, so "[!a-c]" accepts 'd' and
        // rejects 'b'.
        for (const auto& [lo, hi] : ranges) in = in || (c >= lo && c <= hi);
        return in != negated;
      }
      case Kind::kAnyRun:
        break;
    }
    return false;
  }
};

Result<Glob> Glob::compile(std::string_view pattern) {
  std::vector<Token> tokens;
  bool has_wildcard = false;
  std::size_t i = 0;
  while (i < pattern.size()) {
    Token token;
    const char32_t c = text::next_code_point(pattern, i);
    if (c == '*') {
      while (i < pattern.size() && pattern[i] == '*') ++i;  // "**" is one run as well
      token.kind = Token::Kind::kAnyRun;
      has_wildcard = true;
    } else if (c == '?') {
      token.kind = Token::Kind::kAnyOne;
      has_wildcard = true;
    } else if (c == '\\') {
      if (i >= pattern.size()) return fail(std::string("glob ends with a lone backslash"));
      token.literal = text::next_code_point(pattern, i);
      has_wildcard = true;  // the text differs from the label it matches
    } else if (c == '[') {
      token.kind = Token::Kind::kClass;
      has_wildcard = true;
      if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        token.negated = true;
        ++i;
      }
      bool closed = false;
      bool first = true;
      while (i < pattern.size()) {
        // A ']' right after "[" or "[!" is a literal member, so "[]a]" holds ']' and 'a'.
        if (pattern[i] == ']' && !first) {
          ++i;
          closed = true;
          break;
        }
        first = false;
        char32_t lo = text::next_code_point(pattern, i);
        if (lo == '\\') {
          // A backslash at the very end leaves the loop with `closed` false, which is reported as
          // an unclosed bracket.
          if (i >= pattern.size()) break;
          lo = text::next_code_point(pattern, i);
        }
        char32_t hi = lo;
        // A '-' just before ']' is literal, so "[a-]" holds 'a' and '-'.
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
          ++i;
          hi = text::next_code_point(pattern, i);
          if (hi == '\\') {
            if (i >= pattern.size()) break;
            hi = text::next_code_point(pattern, i);
          }
          if (hi < lo) return fail(std::string("glob range out of order: ") + std::string(pattern));
        }
        token.ranges.emplace_back(lo, hi);
      }
      if (!closed)
        return fail(std::string("glob has an unclosed bracket: ") + std::string(pattern));
    } else {
      token.literal = c;
    }
    tokens.push_back(std::move(token));
  }
  Glob glob;
  glob.text_ = std::string(pattern);
  if (has_wildcard) glob.tokens_ = std::make_shared<const std::vector<Token>>(std::move(tokens));
  return glob;
}

bool Glob::matches(std::string_view label) const {
  if (!tokens_) return label == text_;
  const std::vector<Token>& tokens = *tokens_;
  // Greedy scan that backtracks to the last run wildcard: linear for one run, and at most
  // quadratic overall, never exponential.
  std::size_t t = 0;
  std::size_t s = 0;
  std::size_t star_t = std::string_view::npos;
  std::size_t star_s = 0;
  // Runs until both the label and the tokens are used up. Leftover label text, or a leftover token
  // that is not a run, falls through to the backtrack below.
  while (s < label.size() || t < tokens.size()) {
    if (t < tokens.size()) {
      const Token& token = tokens[t];
      if (token.kind == Token::Kind::kAnyRun) {
        star_t = t++;
        star_s = s;
        continue;
      }
      if (s < label.size()) {
        std::size_t next = s;
        if (token.matches_one(text::next_code_point(label, next))) {
          s = next;
          ++t;
          continue;
        }
      }
    }
    // On a mismatch, retry from the last run wildcard with it taking one more code point. For
    // example, with "*b" on "ab": the run starts at 0, 'b' fails on 'a', star_s moves to 1, and
    // then 'b' matches.
    if (star_t == std::string_view::npos || star_s >= label.size()) return false;
    text::next_code_point(label, star_s);
    s = star_s;
    t = star_t + 1;
  }
  return true;
}

}  // namespace vb::url
