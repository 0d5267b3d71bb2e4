#pragma once
// Matches one URL component against its compiled part list, with the priorities of the
// equivalent regular expression (lazy segment wildcards, greedy full wildcards and modifiers),
// so captured groups come out as the standard defines them.
//
// The parts are matched one at a time from the end: for each part boundary, the set of
// positions from which the rest of the pattern matches to the end of the input. A set is bits
// over the input (or nothing at all after a full wildcard), so a decision needs memory linear
// in the input; each part takes one pass over the input, a repeated part one step back from
// every position it adds. Groups are then read going forwards: each part takes the first of
// its choices, in the order a backtracking matcher would try them, that lands in the next
// boundary's set. Those sets are kept for every sqrt(parts)-th boundary only and recomputed
// block by block.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/pattern_parser.hpp"

namespace vb::url {

class PositionSet;

class ComponentMatcher {
 public:
  // `parts` must hold no regexp part.
  static ComponentMatcher compile(const std::vector<Part>& parts, const PatternOptions& options);

  bool matches(std::string_view input) const;
  // On a match, `groups` receives one entry per group name; nullopt for a group that took no
  // part in the match.
  bool exec(std::string_view input, std::vector<std::optional<std::string_view>>& groups) const;
  const std::vector<std::string>& group_names() const { return names_; }

  // The program of a part that has no direct form (a modifier on fixed text, an optional
  // group, a repeated group with a prefix or suffix). kProgress fails when nothing was consumed
  // since capture slot `a` was set: an optional group that would match the empty string does
  // not take part, as in a regular expression.
  enum class Op : std::uint8_t {
    kLiteral,
    kNotDelimiter,
    kAny,
    kSplit,
    kJump,
    kSave,
    kProgress,
    kExit
  };
  struct Instruction {
    Op op;
    std::uint32_t a = 0;  // literal index, jump target, first branch or slot
    std::uint32_t b = 0;  // second branch of a split
  };

  enum class PartKind : std::uint8_t {
    kLiteral,     // fixed text
    kGroup,       // prefix, a lazy segment wildcard or a greedy full wildcard, suffix
    kSegmentRun,  // a greedy run of non-delimiters (bare repeated segment wildcard)
    kFullRun,     // the rest, greedy (a bare full wildcard)
    kProgram,     // anything else
  };
  struct PartPlan {
    PartKind kind = PartKind::kLiteral;
    bool full_wildcard = false;  // kGroup: the wildcard kind
    bool at_least_one = false;   // kSegmentRun: "+" rather than "*"
    std::int32_t group = -1;     // capture index, or -1
    std::uint32_t literal = 0;   // kLiteral: the text; kGroup: the prefix
    std::uint32_t suffix = 0;    // kGroup
    // kProgram: fixed text (in `literal`) or a group (prefix and suffix as for kGroup), with
    // its modifier; its instructions, ending in kExit, give the groups.
    bool fixed = false;
    PartModifier modifier = PartModifier::kNone;
    std::uint32_t first_pc = 0;
    std::uint32_t exit_pc = 0;
    std::uint32_t splits = 0;
  };

 private:
  struct Scratch;
  bool run(std::string_view input, std::vector<std::optional<std::string_view>>* groups) const;
  bool decide(std::string_view input) const;
  // The positions from which part `k` reaches a member of `after`; `max_only` when the
  // caller needs just the largest.
  void part_backward(std::size_t k, std::string_view input, const PositionSet& after,
                     PositionSet& out, bool max_only, Scratch& scratch) const;
  void literal_backward(std::uint32_t literal, std::string_view input, const PositionSet& after,
                        PositionSet& out, bool max_only) const;
  // One or more non-delimiters; with `or_none`, none as well.
  void segment_backward(std::string_view input, const PositionSet& after, PositionSet& out,
                        bool max_only, bool or_none, bool ascii) const;
  void segment_backward_per_position(std::string_view input, const PositionSet& after,
                                     PositionSet& out, bool max_only, bool or_none) const;
  std::size_t find_literal(std::string_view input, std::size_t from, std::uint32_t literal) const;
  // The last occurrence that starts at `from` or before it.
  std::size_t rfind_literal(std::string_view input, std::size_t from, std::uint32_t literal) const;
  // Whether part `k - 1` needs only the largest member of the set before part `k`.
  bool needs_max_only(std::size_t k) const;
  // Part `k` from `pos`, on its first choice that lands in `after`: the new position, and the
  // group's span in `slots`. Returns false when there is none.
  bool part_forward(std::size_t k, std::string_view input, const PositionSet& after,
                    std::size_t& pos, std::vector<std::size_t>& slots) const;
  void program_backward(const PartPlan& part, std::string_view input, const PositionSet& after,
                        PositionSet& out, Scratch& scratch) const;
  // Prefix, wildcard, suffix, from `after` into `out`, through scratch.a and scratch.b.
  void group_backward(const PartPlan& part, std::string_view input, const PositionSet& after,
                      PositionSet& out, bool max_only, Scratch& scratch) const;
  void wildcard_backward(bool full, std::string_view input, const PositionSet& after,
                         PositionSet& out, bool max_only, bool ascii) const;
  bool program_forward(const PartPlan& part, std::string_view input, const PositionSet& after,
                       std::size_t& pos, std::vector<std::size_t>& slots) const;
  bool literal_at(std::string_view input, std::size_t pos, std::uint32_t literal) const;
  bool is_delimiter_at(std::string_view input, std::size_t pos) const;

  enum class Shape : std::uint8_t { kAnything, kExact, kPrefixThenAnything, kParts };
  Shape shape_ = Shape::kParts;
  std::string exact_;  // the whole text, or the prefix before a trailing wildcard
  std::vector<PartPlan> parts_;
  std::vector<Instruction> program_;
  std::vector<std::uint32_t> split_index_;  // per instruction: its split's number in its part
  std::vector<std::string> literals_;
  std::vector<std::string> names_;
  char delimiter_ = 0;
  bool has_delimiter_ = false;
  bool ignore_case_ = false;
};

}  // namespace vb::url
