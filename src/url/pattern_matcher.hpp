#pragma once
// Matches one URL component against its compiled part list. The parts compile into a small
// backtracking program that keeps the priorities of the equivalent regular expression
// (lazy segment wildcards, greedy full wildcards and modifiers), so captured groups come out as
// the standard defines them. Failed (instruction, position) pairs are remembered, which bounds a
// match by program size times input length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/pattern_parser.hpp"

namespace vb::url {

class ComponentMatcher {
 public:
  // `parts` must hold no regexp part.
  static ComponentMatcher compile(const std::vector<Part>& parts, const PatternOptions& options);

  bool matches(std::string_view input) const;
  // On a match, `groups` receives one entry per group name; nullopt for a group that took no
  // part in the match.
  bool exec(std::string_view input, std::vector<std::optional<std::string_view>>& groups) const;
  const std::vector<std::string>& group_names() const { return names_; }

  // kProgress fails when nothing was consumed since capture slot `a` was set: an optional
  // group that would match the empty string does not take part, as in a regular expression.
  enum class Op : std::uint8_t {
    kLiteral,
    kNotDelimiter,
    kAny,
    kSplit,
    kJump,
    kSave,
    kProgress,
    kEnd
  };
  struct Instruction {
    Op op;
    std::uint32_t a = 0;  // literal index, jump target, first branch or slot
    std::uint32_t b = 0;  // second branch of a split
  };

 private:
  bool run(std::string_view input, std::vector<std::optional<std::string_view>>* groups) const;

  enum class Shape : std::uint8_t { kAnything, kExact, kPrefixThenAnything, kProgram };
  Shape shape_ = Shape::kProgram;
  std::string exact_;  // the whole text, or the prefix before a trailing wildcard
  bool uses_progress_ = false;
  std::vector<Instruction> program_;
  std::vector<std::string> literals_;
  std::vector<std::string> names_;
  std::uint32_t split_count_ = 0;
  char32_t delimiter_ = 0;
  bool has_delimiter_ = false;
  bool ignore_case_ = false;
};

}  // namespace vb::url
