/*
 * Decides whether a component's text matches a parsed pattern, and fills its named groups. compile
 * picks a fast shape (anything, a prefix then anything, exact text) or a plan per part; most plans
 * are matched by dedicated code, and the rest become a small backtracking program of literal,
 * character, split, jump, save and progress instructions. Matching first walks the parts from last
 * to first, computing for each the set of positions from which it and every later part can still
 * finish. With these sets, one forward walk picks each part's greedy or lazy choice without
 * backtracking across parts. When groups are requested, run keeps only some backward sets and
 * recomputes the rest block by block.
 */
#include "url/pattern_matcher.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "text/ascii_case.hpp"
#include "url/position_set.hpp"

namespace vb::url {
namespace {

using Op = ComponentMatcher::Op;
using Instruction = ComponentMatcher::Instruction;
using PartKind = ComponentMatcher::PartKind;
using PartPlan = ComponentMatcher::PartPlan;

constexpr std::size_t kNone = PositionSet::kNone;

// Appends to the matcher's program and literal table. A split tries its a target first and keeps b
// to resume on backtrack, so the order of a and b sets greediness; targets are program indices,
// often patched with set_a or set_b once the code they skip exists.
class ProgramBuilder {
 public:
  ProgramBuilder(std::vector<Instruction>& program, std::vector<std::string>& literals)
      : program_(program), literals_(literals) {}
  std::uint32_t here() const { return static_cast<std::uint32_t>(program_.size()); }
  std::uint32_t emit(Op op, std::uint32_t a = 0, std::uint32_t b = 0) {
    program_.push_back({op, a, b});
    // The index of the instruction just appended, kept by callers to patch forward targets later.
    return here() - 1;
  }
  void set_b(std::uint32_t at, std::uint32_t b) { program_[at].b = b; }
  void set_a(std::uint32_t at, std::uint32_t a) { program_[at].a = a; }
  void literal(const std::string& text) {
    // Empty text emits nothing, so empty prefixes and suffixes cost no instruction.
    if (text.empty()) return;
    literals_.push_back(text);
    emit(Op::kLiteral, static_cast<std::uint32_t>(literals_.size() - 1));
  }
  // One character of a wildcard: any, or any but the delimiter.
  void one(PartType type) {
    emit(type == PartType::kSegmentWildcard ? Op::kNotDelimiter : Op::kAny);
  }
  // The group's own expression: a segment wildcard is one or more (lazy), a full wildcard any
  // run (greedy).
  void wildcard(PartType type) {
    if (type == PartType::kSegmentWildcard) {
      // One non-delimiter, then a split whose first choice leaves, so a further character is tried
      // only on backtrack.
      const std::uint32_t start = emit(Op::kNotDelimiter);
      emit(Op::kSplit, here() + 1, start);
    } else {
      greedy_run(PartType::kFullWildcard);
    }
  }
  void greedy_run(PartType type) {
    // The split's first choice enters the body and its second leaves past the jump, taking as many
    // characters as possible and fewer on backtrack: s split(s+1, s+3), s+1 one, s+2 jump s, then
    // s+3.
    const std::uint32_t split = emit(Op::kSplit);
    set_a(split, here());
    one(type);
    emit(Op::kJump, split);
    set_b(split, here());
  }

 private:
  std::vector<Instruction>& program_;
  std::vector<std::string>& literals_;
};

void compile_fixed(ProgramBuilder& b, const Part& part) {
  switch (part.modifier) {
    case PartModifier::kNone:
      b.literal(part.value);
      break;
    case PartModifier::kOptional: {
      // The literal is tried first, the empty path second.
      const std::uint32_t split = b.emit(Op::kSplit, b.here() + 1);
      b.literal(part.value);
      b.set_b(split, b.here());
      break;
    }
    case PartModifier::kZeroOrMore: {
      const std::uint32_t split = b.emit(Op::kSplit, b.here() + 1);
      b.literal(part.value);
      b.emit(Op::kJump, split);
      b.set_b(split, b.here());
      break;
    }
    case PartModifier::kOneOrMore: {
      // The literal once, then a split that prefers looping back to it over leaving.
      const std::uint32_t start = b.here();
      b.literal(part.value);
      b.emit(Op::kSplit, start, b.here() + 1);
      break;
    }
  }
}

void compile_group(ProgramBuilder& b, const Part& part, std::uint32_t group) {
  // Slots 2g and 2g+1 hold the group's start and end, the same pair run reads back into groups[g].
  const std::uint32_t open = 2 * group;
  const std::uint32_t close = open + 1;
  const bool bare = part.prefix.empty() && part.suffix.empty();
  const bool repeated =
      part.modifier == PartModifier::kZeroOrMore || part.modifier == PartModifier::kOneOrMore;
  std::uint32_t skip = 0;
  // A "*" on a group with a prefix or suffix repeats only inside it, and the whole group may be
  // missing, so it is wrapped like "?" as well.
  const bool optional = part.modifier == PartModifier::kOptional ||
                        (part.modifier == PartModifier::kZeroOrMore && !bare);
  if (optional) skip = b.emit(Op::kSplit, b.here() + 1);
  if (repeated) {
    // prefix ( x (suffix prefix x)* ) suffix
    b.literal(part.prefix);
    b.emit(Op::kSave, open);
    b.wildcard(part.type);
    // The first choice is another (suffix prefix x) round and the second leaves, so repetition is
    // greedy.
    const std::uint32_t loop = b.emit(Op::kSplit, b.here() + 1);
    b.literal(part.suffix);
    b.literal(part.prefix);
    b.wildcard(part.type);
    b.emit(Op::kJump, loop);
    b.set_b(loop, b.here());
    b.emit(Op::kSave, close);
    b.literal(part.suffix);
  } else {
    b.literal(part.prefix);
    b.emit(Op::kSave, open);
    b.wildcard(part.type);
    // For a bare optional group, a pass through it that consumed nothing fails here, so an empty
    // match takes the skip branch and the group stays unset.
    if (bare && optional) b.emit(Op::kProgress, open);
    b.emit(Op::kSave, close);
    b.literal(part.suffix);
  }
  // The skip branch lands past the suffix, bypassing the whole group.
  if (optional) b.set_b(skip, b.here());
}

using text::equals_ascii_case_insensitive;

// One code point on, four bytes at most, so that ill-formed text cannot stretch a step.
std::size_t next_boundary(std::string_view input, std::size_t i) {
  const std::size_t limit = std::min(input.size(), i + 4);
  ++i;
  while (i < limit && !is_code_point_boundary(input, i)) ++i;
  return i;
}

bool is_ascii(std::string_view input) {
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// kNone at 0; otherwise the nearest code point boundary below i, falling back to 0.
std::size_t previous_boundary(std::string_view input, std::size_t i) {
  if (i == 0) return kNone;
  --i;
  while (i > 0 && !is_code_point_boundary(input, i)) --i;
  return i;
}

}  // namespace

// Working sets reused across the parts of one match, all built for the same input: group_backward
// uses a and b, program_backward also c and d for merging, and the closure sets serve its repeat
// loop.
struct ComponentMatcher::Scratch {
  explicit Scratch(std::string_view input)
      : a(input),
        b(input),
        c(input),
        d(input),
        closure(input),
        frontier(input),
        next(input),
        ascii(is_ascii(input)) {}
  PositionSet a, b, c, d;               // within one step
  PositionSet closure, frontier, next;  // a repeated step
  bool ascii;                           // every position is a code point boundary
};

ComponentMatcher ComponentMatcher::compile(const std::vector<Part>& parts,
                                           const PatternOptions& options) {
  ComponentMatcher m;
  m.ignore_case_ = options.ignore_case;
  // The delimiter is "/" or "." where there is one.
  if (options.delimiter.size() == 1) {
    m.delimiter_ = options.delimiter[0];
    m.has_delimiter_ = true;
  }
  // Every non-fixed part is a group, so names_ and the capture slots follow the order of the
  // parts.
  for (const Part& part : parts) {
    if (part.type != PartType::kFixedText) m.names_.push_back(part.name);
  }
  // The two shapes of almost every real pattern skip the part plans altogether.
  if (parts.size() == 1 && parts[0].type == PartType::kFullWildcard &&
      parts[0].modifier == PartModifier::kNone && parts[0].prefix.empty() &&
      parts[0].suffix.empty()) {
    m.shape_ = Shape::kAnything;
    return m;
  }
  // "/*": a prefix, then anything.
  if (parts.size() == 1 && parts[0].type == PartType::kFullWildcard &&
      parts[0].modifier == PartModifier::kNone && !parts[0].prefix.empty() &&
      parts[0].suffix.empty()) {
    m.shape_ = Shape::kPrefixThenAnything;
    m.exact_ = parts[0].prefix;
    return m;
  }
  // No parts, or one unmodified fixed part: the input must equal that text.
  if (parts.empty() || (parts.size() == 1 && parts[0].type == PartType::kFixedText &&
                        parts[0].modifier == PartModifier::kNone)) {
    m.shape_ = Shape::kExact;
    if (!parts.empty()) m.exact_ = parts[0].value;
    return m;
  }
  auto add_literal = [&m](const std::string& text) {
    m.literals_.push_back(text);
    return static_cast<std::uint32_t>(m.literals_.size() - 1);
  };
  ProgramBuilder builder(m.program_, m.literals_);
  // Counts groups in part order, so group g's program saves into slots 2g and 2g+1 and its capture
  // lands at names_[g].
  std::int32_t group = 0;
  for (const Part& part : parts) {
    PartPlan plan;
    const bool fixed = part.type == PartType::kFixedText;
    const bool bare = part.prefix.empty() && part.suffix.empty();
    const bool full = part.type == PartType::kFullWildcard;
    const bool repeated =
        part.modifier == PartModifier::kZeroOrMore || part.modifier == PartModifier::kOneOrMore;
    if (!fixed) plan.group = group++;
    // An empty fixed part matches nothing and is dropped.
    if (fixed && part.value.empty()) continue;
    if (fixed && part.modifier == PartModifier::kNone) {
      plan.kind = PartKind::kLiteral;
      plan.literal = add_literal(part.value);
    } else if (!fixed && bare && full && part.modifier != PartModifier::kOptional) {
      plan.kind = PartKind::kFullRun;  // (.*), ((?:.*)*) and ((?:.*)+) take the same
    } else if (!fixed && bare && repeated) {
      plan.kind = PartKind::kSegmentRun;
      plan.at_least_one = part.modifier == PartModifier::kOneOrMore;
    } else if (!fixed && part.modifier == PartModifier::kNone) {
      // An unmodified group with prefix or suffix: prefix, wildcard, suffix, each matched by
      // dedicated code.
      plan.kind = PartKind::kGroup;
      plan.full_wildcard = full;
      plan.literal = add_literal(part.prefix);
      plan.suffix = add_literal(part.suffix);
    } else {
      // Everything else (modified fixed text, optional groups, repeated groups with prefix or
      // suffix) runs as a program from first_pc to its own kExit.
      plan.kind = PartKind::kProgram;
      plan.fixed = fixed;
      plan.modifier = part.modifier;
      plan.full_wildcard = full;
      plan.literal = add_literal(fixed ? part.value : part.prefix);
      plan.suffix = add_literal(part.suffix);
      plan.first_pc = builder.here();
      if (fixed) {
        compile_fixed(builder, part);
      } else {
        compile_group(builder, part, static_cast<std::uint32_t>(plan.group));
      }
      plan.exit_pc = builder.emit(Op::kExit);
    }
    m.parts_.push_back(std::move(plan));
  }
  // Each split of a program part gets an index local to that part, so program_forward's visited
  // bitmap needs only `splits` rows of input.size() + 1 bits.
  m.split_index_.assign(m.program_.size(), 0);
  for (PartPlan& plan : m.parts_) {
    if (plan.kind != PartKind::kProgram) continue;
    for (std::uint32_t pc = plan.first_pc; pc < plan.exit_pc; ++pc) {
      if (m.program_[pc].op == Op::kSplit) m.split_index_[pc] = plan.splits++;
    }
  }
  return m;
}

bool ComponentMatcher::matches(std::string_view input) const {
  return run(input, nullptr);
}

bool ComponentMatcher::exec(std::string_view input,
                            std::vector<std::optional<std::string_view>>& groups) const {
  // Every group starts unset; one the match skips stays nullopt.
  groups.assign(names_.size(), std::nullopt);
  return run(input, &groups);
}

bool ComponentMatcher::literal_at(std::string_view input, std::size_t pos,
                                  std::uint32_t literal) const {
  const std::string& text = literals_[literal];
  // A start past the end fails; comparison is byte-wise, or ASCII case-insensitive when
  // ignore_case is set.
  if (pos > input.size() || input.size() - pos < text.size()) return false;
  if (!ignore_case_) return input.compare(pos, text.size(), text) == 0;
  return equals_ascii_case_insensitive(input.substr(pos, text.size()), text);
}

bool ComponentMatcher::is_delimiter_at(std::string_view input, std::size_t pos) const {
  return has_delimiter_ && pos < input.size() && input[pos] == delimiter_;
}

bool ComponentMatcher::needs_max_only(std::size_t k) const {
  // Part k-1 reads only the greatest member of the set before part k, backward (everything up to
  // its max) and forward (the furthest end), so that set can be cut to its maximum.
  const PartPlan& before = parts_[k - 1];
  return before.kind == PartKind::kFullRun ||
         (before.kind == PartKind::kGroup && before.full_wildcard &&
          literals_[before.suffix].empty());
}

std::size_t ComponentMatcher::find_literal(std::string_view input, std::size_t from,
                                           std::uint32_t literal) const {
  const std::string& text = literals_[literal];
  // Without ignore_case the standard find serves; otherwise each start is tried in turn, giving
  // kNone when none fits.
  if (!ignore_case_) return input.find(text, from);
  for (std::size_t s = from; s + text.size() <= input.size(); ++s) {
    if (literal_at(input, s, literal)) return s;
  }
  return kNone;
}

std::size_t ComponentMatcher::rfind_literal(std::string_view input, std::size_t from,
                                            std::uint32_t literal) const {
  if (!ignore_case_) return input.rfind(literals_[literal], from);
  // Counts down from `from` to 0 inclusive; literal_at rejects starts too close to the end.
  for (std::size_t s = from;; --s) {
    if (literal_at(input, s, literal)) return s;
    if (s == 0) return kNone;
  }
}

// Maps the positions where the literal must end (where later parts start) to the positions where
// it starts; with max_only only the greatest start is produced. It picks the cheaper of testing
// each member or searching the text: with 3 members, a 4-byte literal and a span of 100, 3 × 8 =
// 24 < 25, so each member is tried.
void ComponentMatcher::literal_backward(std::uint32_t literal, std::string_view input,
                                        const PositionSet& after, PositionSet& out,
                                        bool max_only) const {
  const std::size_t length = literals_[literal].size();
  // An empty literal moves no position.
  if (length == 0) {
    out = after;
    return;
  }
  out.clear();
  if (after.empty()) return;
  const std::size_t top = after.max();
  if (top < length) return;
  if (max_only) {
    // The last occurrence that ends on a member.
    if (after.is_up_to()) {
      for (std::size_t s = top - length;; --s) {
        if (literal_at(input, s, literal)) {
          out.insert(s);
          return;
        }
        if (s == 0) return;
      }
    }
    if (after.added() * (length + 4) < top / 4) {
      // Members are tested from the top, so the first that fits is the greatest start.
      for (std::size_t e = top; e != kNone && e >= length; e = after.previous(e)) {
        if (literal_at(input, e - length, literal)) {
          out.insert(e - length);
          return;
        }
      }
      return;
    }
    // Many members: search the text backwards for the literal instead.
    for (std::size_t s = rfind_literal(input, top - length, literal); s != kNone;
         s = s == 0 ? kNone : rfind_literal(input, s - 1, literal)) {
      if (after.contains(s + length)) {
        out.insert(s);
        return;
      }
    }
  }
  // Few members: try each. Many: search the text for the literal between the bounds instead.
  const std::size_t low = after.floor() < length ? 0 : after.floor() - length;
  if (!after.is_up_to() && after.added() * (length + 4) < (top - low) / 4) {
    for (std::size_t e = top; e != kNone && e >= length; e = after.previous(e)) {
      if (literal_at(input, e - length, literal)) out.insert(e - length);
    }
    return;
  }
  for (std::size_t s = find_literal(input, low, literal); s != kNone && s + length <= top;
       s = find_literal(input, s + 1, literal)) {
    if (after.contains(s + length)) out.insert(s);
  }
}

// Maps ends to starts of a segment wildcard: a run of non-delimiters of one code point at least,
// or possibly none when or_none. Non-ASCII input goes position by position so starts stay on code
// point boundaries; ASCII input works run by run.
void ComponentMatcher::segment_backward(std::string_view input, const PositionSet& after,
                                        PositionSet& out, bool max_only, bool or_none,
                                        bool ascii) const {
  out.clear();
  if (after.empty()) return;
  if (!ascii) {
    segment_backward_per_position(input, after, out, max_only, or_none);
    return;
  }
  const std::size_t top = after.max();
  if (after.is_up_to()) {
    if (or_none) {
      out.assign_up_to(top);
      return;
    }
    // Every start below the bound whose character is no delimiter.
    std::size_t end = top;  // the runs between delimiters, from the top down
    // Input "ab/cd", delimiter '/', ends up to 5: the run 3..4 is added, then 0..1, and 2, the
    // delimiter, is never a start.
    for (;;) {
      const std::size_t d = end == 0 || !has_delimiter_ ? kNone : input.rfind(delimiter_, end - 1);
      const std::size_t low = d == kNone ? 0 : d + 1;
      if (low < end) {
        if (max_only) {
          out.insert(end - 1);
          return;
        }
        out.insert_range(low, end - 1);
      }
      if (d == kNone) return;
      end = d;
    }
  }
  // For each end, from the top down, the starts back to the delimiter before it; the ends
  // between that delimiter and this end add nothing more.
  for (std::size_t e = top; e != kNone;) {
    const std::size_t d = e == 0 || !has_delimiter_ ? kNone : input.rfind(delimiter_, e - 1);
    const std::size_t low = d == kNone ? 0 : d + 1;
    if (or_none && max_only) {
      out.insert(e);
      return;
    }
    if (low < e) {
      if (max_only) {
        out.insert(e - 1);
        return;
      }
      out.insert_range(low, e - 1);
    }
    if (or_none) out.insert(e);
    if (d == kNone) return;
    // Jumps to the greatest end at or below the delimiter; ends strictly between d and e would
    // only add starts already present.
    e = after.contains(d) ? d : after.previous(d);
  }
}

void ComponentMatcher::segment_backward_per_position(std::string_view input,
                                                     const PositionSet& after, PositionSet& out,
                                                     bool max_only, bool or_none) const {
  // Going down from the highest end: `open` while an end lies above with no delimiter between.
  bool open = false;
  // A delimiter at i is never a start; an end at i is a start only with or_none, and it opens the
  // positions below it.
  for (std::size_t i = after.max();; --i) {
    const bool here = after.contains(i);
    if (is_delimiter_at(input, i)) {
      open = false;
    } else if (open && is_code_point_boundary(input, i)) {
      out.insert(i);
      if (max_only) return;
    }
    if (here) {
      open = true;
      if (or_none) {
        out.insert(i);
        if (max_only) return;
      }
    }
    if (i == 0) return;
  }
}

// out receives the positions from which part k followed by the rest can match, given `after` for
// the rest.
void ComponentMatcher::part_backward(std::size_t k, std::string_view input,
                                     const PositionSet& after, PositionSet& out, bool max_only,
                                     Scratch& scratch) const {
  const PartPlan& part = parts_[k];
  switch (part.kind) {
    case PartKind::kLiteral:
      literal_backward(part.literal, input, after, out, max_only);
      return;
    case PartKind::kFullRun:
      // Any start at or below the furthest end works, since the run takes anything.
      out.clear();
      if (!after.empty()) out.assign_up_to(after.max());
      return;
    case PartKind::kSegmentRun:
      segment_backward(input, after, out, max_only, !part.at_least_one, scratch.ascii);
      return;
    case PartKind::kGroup:
      group_backward(part, input, after, out, max_only, scratch);
      return;
    case PartKind::kProgram:
      program_backward(part, input, after, out, scratch);
      return;
  }
}

void ComponentMatcher::wildcard_backward(bool full, std::string_view input,
                                         const PositionSet& after, PositionSet& out, bool max_only,
                                         bool ascii) const {
  out.clear();
  if (after.empty()) return;
  if (full) {
    out.assign_up_to(after.max());
  } else if (!has_delimiter_) {
    // One or more of anything: every boundary below the highest end.
    const std::size_t below = previous_boundary(input, after.max());
    if (below != kNone) out.assign_up_to(below);
  } else {
    segment_backward(input, after, out, max_only, false, ascii);
  }
}

// Takes prefix, wildcard and suffix back in reverse order through scratch.a and scratch.b. The
// suffix is cut to its last occurrence when the wildcard is full, since a full wildcard reads only
// the greatest end; max_only reaches the wildcard only without a prefix, because the prefix needs
// every wildcard start.
void ComponentMatcher::group_backward(const PartPlan& part, std::string_view input,
                                      const PositionSet& after, PositionSet& out, bool max_only,
                                      Scratch& scratch) const {
  const bool has_prefix = !literals_[part.literal].empty();
  const bool has_suffix = !literals_[part.suffix].empty();
  const PositionSet* before_suffix = &after;
  if (has_suffix) {
    literal_backward(part.suffix, input, after, scratch.a, part.full_wildcard);
    before_suffix = &scratch.a;
  }
  PositionSet& wildcard_out = has_prefix ? scratch.b : out;
  wildcard_backward(part.full_wildcard, input, *before_suffix, wildcard_out,
                    max_only && !has_prefix, scratch.ascii);
  if (has_prefix) literal_backward(part.literal, input, scratch.b, out, max_only);
}

void ComponentMatcher::program_backward(const PartPlan& part, std::string_view input,
                                        const PositionSet& after, PositionSet& out,
                                        Scratch& scratch) const {
  // The positions a repeated step reaches back to, from `start`, into scratch.closure: each
  // round takes the step back from the positions the round before added, so every position is
  // stepped from once.
  auto repeat = [&](const PositionSet& start, auto&& step) {
    // unite's second argument collects the members that were new and becomes the next frontier;
    // the loop ends once a round adds nothing, which happens because positions are finite.
    scratch.closure.clear();
    scratch.closure.unite(start, scratch.frontier);
    while (!scratch.frontier.empty()) {
      step(scratch.frontier, scratch.next);
      scratch.closure.unite(scratch.next, scratch.frontier);
    }
  };
  // Leaves out holding its own members plus after's, merged through scratch.c.
  auto add_after = [&]() {
    // An optional part: where the part is left out, as well.
    scratch.c.clear();
    scratch.c.unite(out, scratch.d);
    out.clear();
    out.unite(after, scratch.d);
    out.unite(scratch.c, scratch.d);
  };
  if (part.fixed) {
    auto step = [&](const PositionSet& from, PositionSet& to) {
      literal_backward(part.literal, input, from, to, false);
    };
    switch (part.modifier) {
      case PartModifier::kOptional:
        step(after, out);
        add_after();
        return;
      case PartModifier::kZeroOrMore:
        // Zero or more: after itself plus every start reached by repeated literals.
        repeat(after, step);
        out.clear();
        out.unite(scratch.closure, scratch.d);
        return;
      case PartModifier::kOneOrMore:
      case PartModifier::kNone:
        // One or more: one step back from the zero-or-more closure.
        repeat(after, step);
        step(scratch.closure, out);
        return;
    }
  }
  if (part.modifier == PartModifier::kOptional) {
    group_backward(part, input, after, out, false, scratch);
    add_after();
    return;
  }
  // prefix x (suffix prefix x)* suffix, optional as a whole for "*".
  literal_backward(part.suffix, input, after, scratch.c, false);
  repeat(scratch.c, [&](const PositionSet& from, PositionSet& to) {
    wildcard_backward(part.full_wildcard, input, from, scratch.a, false, scratch.ascii);
    literal_backward(part.literal, input, scratch.a, scratch.b, false);
    literal_backward(part.suffix, input, scratch.b, to, false);
  });
  wildcard_backward(part.full_wildcard, input, scratch.closure, scratch.a, false, scratch.ascii);
  literal_backward(part.literal, input, scratch.a, out, false);
  if (part.modifier == PartModifier::kZeroOrMore) add_after();
}

// Runs the part's program forward from pos, accepting only an exit in after; on success pos moves
// there and slots hold the captures. Each (split, position) pair owns one bit: 2 splits and a
// 9-byte input give 10 positions, 20 bits, one word.
bool ComponentMatcher::program_forward(const PartPlan& part, std::string_view input,
                                       const PositionSet& after, std::size_t& pos,
                                       std::vector<std::size_t>& slots) const {
  // Backtracking in the regular expression's order over this part alone; a (split, position)
  // pair that was tried once cannot lead anywhere new.
  struct Frame {
    std::uint32_t pc;
    std::size_t pos;
    std::int32_t slot;  // >= 0: a capture slot to restore to `pos`
  };
  const std::size_t positions = input.size() + 1;
  std::vector<std::uint64_t> visited((part.splits * positions + 63) / 64, 0);
  std::vector<Frame> stack;
  std::uint32_t pc = part.first_pc;
  std::size_t at = pos;
  for (;;) {
    bool ok = true;
    const Instruction& in = program_[pc];
    switch (in.op) {
      case Op::kLiteral:
        ok = literal_at(input, at, in.a);
        if (ok) at += literals_[in.a].size();
        ++pc;
        break;
      case Op::kNotDelimiter:
      case Op::kAny:
        ok = at < input.size() && (in.op == Op::kAny || !is_delimiter_at(input, at));
        if (ok) at = next_boundary(input, at);
        ++pc;
        break;
      case Op::kSplit: {
        const std::size_t bit = split_index_[pc] * positions + at;
        std::uint64_t& word = visited[bit / 64];
        const std::uint64_t flag = std::uint64_t{1} << (bit % 64);
        ok = (word & flag) == 0;
        word |= flag;
        if (ok) {
          stack.push_back({in.b, at, -1});
          pc = in.a;
        }
        break;
      }
      case Op::kJump:
        pc = in.a;
        break;
      case Op::kSave:
        // The slot's old value is stacked so backtracking past this save restores it.
        stack.push_back({0, slots[in.a], static_cast<std::int32_t>(in.a)});
        slots[in.a] = at;
        ++pc;
        break;
      case Op::kProgress:
        // Fails when the group's open slot equals the current position, that is, nothing was
        // consumed since the save.
        ok = slots[in.a] != at;
        ++pc;
        break;
      case Op::kExit:
        // Only ends in after are accepted, so the later parts are known to finish from here.
        if (after.contains(at)) {
          pos = at;
          return true;
        }
        ok = false;
        break;
    }
    if (ok) continue;
    // Unwinds restore frames until a split's alternative is found; an empty stack means no path
    // exists.
    for (;;) {
      if (stack.empty()) return false;
      const Frame f = stack.back();
      stack.pop_back();
      if (f.slot >= 0) {
        slots[static_cast<std::size_t>(f.slot)] = f.pos;
        continue;
      }
      pc = f.pc;
      at = f.pos;
      break;
    }
  }
}

// Takes part k forward from pos, choosing its end within after and recording its capture; because
// after lists only positions the rest can finish from, no choice here needs undoing later.
bool ComponentMatcher::part_forward(std::size_t k, std::string_view input, const PositionSet& after,
                                    std::size_t& pos, std::vector<std::size_t>& slots) const {
  const PartPlan& part = parts_[k];
  const std::size_t n = input.size();
  auto capture = [&](std::size_t from, std::size_t to) {
    if (part.group < 0) return;
    slots[2 * static_cast<std::size_t>(part.group)] = from;
    slots[2 * static_cast<std::size_t>(part.group) + 1] = to;
  };
  switch (part.kind) {
    case PartKind::kLiteral: {
      const std::size_t end = pos + literals_[part.literal].size();
      if (!literal_at(input, pos, part.literal) || !after.contains(end)) return false;
      pos = end;
      return true;
    }
    case PartKind::kFullRun: {
      // Greedy: the furthest end.
      if (after.empty() || after.max() < pos) return false;
      capture(pos, after.max());
      pos = after.max();
      return true;
    }
    case PartKind::kSegmentRun: {
      // Greedy: the furthest end within the run of non-delimiters.
      std::size_t run_end = pos;
      while (run_end < n && !is_delimiter_at(input, run_end)) {
        run_end = next_boundary(input, run_end);
      }
      const std::size_t lowest = part.at_least_one ? pos + 1 : pos;
      // Input "ab/c" from 0: the run ends at 2, and with after {1, 2} the end is 2 and the group
      // is "ab".
      std::size_t end = after.contains(run_end) ? run_end : after.previous(run_end);
      if (end == kNone || end < lowest) return false;
      capture(pos, end);
      pos = end;
      return true;
    }
    case PartKind::kGroup: {
      if (!literal_at(input, pos, part.literal)) return false;
      const std::size_t start = pos + literals_[part.literal].size();
      const std::size_t suffix = literals_[part.suffix].size();
      std::size_t stop = kNone;  // where the wildcard stops
      if (part.full_wildcard) {
        // Greedy: the furthest end whose suffix fits.
        for (std::size_t end = after.max(); end != kNone && end >= start + suffix;
             end = after.previous(end)) {
          // The suffix must start on a boundary so the wildcard ends on a whole code point.
          if (is_code_point_boundary(input, end - suffix) &&
              literal_at(input, end - suffix, part.suffix)) {
            stop = end - suffix;
            break;
          }
        }
      } else {
        // Lazy: the nearest end, one code point at least, within the segment.
        for (std::size_t at = start; at < n && !is_delimiter_at(input, at);) {
          at = next_boundary(input, at);
          if (literal_at(input, at, part.suffix) && after.contains(at + suffix)) {
            stop = at;
            break;
          }
        }
      }
      if (stop == kNone) return false;
      capture(start, stop);
      pos = stop + suffix;
      return true;
    }
    case PartKind::kProgram:
      return program_forward(part, input, after, pos, slots);
  }
  return false;
}

// Backward only: starts from {n}, moves before each part from last to first, stops early on an
// empty set, and matches when 0 is reached.
bool ComponentMatcher::decide(std::string_view input) const {
  Scratch scratch(input);
  PositionSet rest(input);
  PositionSet before(input);
  rest.insert(input.size());
  for (std::size_t k = parts_.size(); k-- > 0;) {
    part_backward(k, input, rest, before, k > 0 && needs_max_only(k), scratch);
    if (before.empty()) return false;
    std::swap(rest, before);
  }
  return rest.contains(0);
}

bool ComponentMatcher::run(std::string_view input,
                           std::vector<std::optional<std::string_view>>* groups) const {
  switch (shape_) {
    case Shape::kAnything:
      // names_ holds this one group, so slot 0 is the whole text.
      if (groups != nullptr) (*groups)[0] = input;
      return true;
    case Shape::kExact:
      return ignore_case_ ? equals_ascii_case_insensitive(input, exact_) : input == exact_;
    case Shape::kPrefixThenAnything: {
      if (input.size() < exact_.size()) return false;
      const std::string_view head = input.substr(0, exact_.size());
      const bool same = ignore_case_ ? equals_ascii_case_insensitive(head, exact_) : head == exact_;
      if (!same) return false;
      if (groups != nullptr) (*groups)[0] = input.substr(exact_.size());
      return true;
    }
    case Shape::kParts:
      break;
  }
  // Without groups, the backward pass alone decides.
  if (groups == nullptr) return decide(input);

  // The sets before every `block`-th part are kept; a block's own are made again from the
  // set after it while its parts are walked.
  const std::size_t count = parts_.size();
  // Ten parts give block 4: kept holds the set after part 9 ({n}), after part 7 and after part 3,
  // and it is consumed from its end as blocks 0–3, 4–7 and 8–9 run forward.
  const auto block =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(double(count)))));
  Scratch scratch(input);
  PositionSet rest(input);
  PositionSet before(input);
  rest.insert(input.size());
  std::vector<PositionSet> kept;  // the sets after each block, the first block's last
  kept.push_back(rest);
  for (std::size_t k = count; k-- > 0;) {
    part_backward(k, input, rest, before, k > 0 && needs_max_only(k), scratch);
    if (before.empty()) return false;
    std::swap(rest, before);
    if (k % block == 0 && k > 0) kept.push_back(rest);
  }
  if (!rest.contains(0)) return false;

  constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  // Two slots per group, unset until a part writes them.
  std::vector<std::size_t> slots(names_.size() * 2, kUnset);
  std::size_t pos = 0;
  std::vector<PositionSet> sets;  // sets[i]: the set after part first + i
  for (std::size_t first = 0; first < count; first += block) {
    const std::size_t last = std::min(first + block, count);
    // The kept set after the block's last part goes last; the others are recomputed backward from
    // it.
    sets.assign(last - first, PositionSet(input));
    sets.back() = std::move(kept.back());
    kept.pop_back();
    for (std::size_t k = last - 1; k > first; --k) {
      part_backward(k, input, sets[k - first], sets[k - first - 1], needs_max_only(k), scratch);
    }
    for (std::size_t k = first; k < last; ++k) {
      // pos carries from part to part and from block to block.
      if (!part_forward(k, input, sets[k - first], pos, slots)) return false;
    }
  }
  for (std::size_t g = 0; g < names_.size(); ++g) {
    const std::size_t from = slots[2 * g];
    const std::size_t to = slots[2 * g + 1];
    // A group gets text only when both its slots were written.
    if (from != kUnset && to != kUnset) (*groups)[g] = input.substr(from, to - from);
  }
  return pos == input.size();
}

}  // namespace vb::url
