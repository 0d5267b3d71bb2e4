#include "url/pattern_matcher.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "url/position_set.hpp"

namespace vb::url {
namespace {

using Op = ComponentMatcher::Op;
using Instruction = ComponentMatcher::Instruction;
using PartKind = ComponentMatcher::PartKind;
using PartPlan = ComponentMatcher::PartPlan;

constexpr std::size_t kNone = PositionSet::kNone;

class ProgramBuilder {
 public:
  ProgramBuilder(std::vector<Instruction>& program, std::vector<std::string>& literals)
      : program_(program), literals_(literals) {}
  std::uint32_t here() const { return static_cast<std::uint32_t>(program_.size()); }
  std::uint32_t emit(Op op, std::uint32_t a = 0, std::uint32_t b = 0) {
    program_.push_back({op, a, b});
    return here() - 1;
  }
  void set_b(std::uint32_t at, std::uint32_t b) { program_[at].b = b; }
  void set_a(std::uint32_t at, std::uint32_t a) { program_[at].a = a; }
  void literal(const std::string& text) {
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
      const std::uint32_t start = emit(Op::kNotDelimiter);
      emit(Op::kSplit, here() + 1, start);
    } else {
      greedy_run(PartType::kFullWildcard);
    }
  }
  void greedy_run(PartType type) {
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
      const std::uint32_t start = b.here();
      b.literal(part.value);
      b.emit(Op::kSplit, start, b.here() + 1);
      break;
    }
  }
}

void compile_group(ProgramBuilder& b, const Part& part, std::uint32_t group) {
  const std::uint32_t open = 2 * group;
  const std::uint32_t close = open + 1;
  const bool bare = part.prefix.empty() && part.suffix.empty();
  const bool repeated =
      part.modifier == PartModifier::kZeroOrMore || part.modifier == PartModifier::kOneOrMore;
  std::uint32_t skip = 0;
  const bool optional = part.modifier == PartModifier::kOptional ||
                        (part.modifier == PartModifier::kZeroOrMore && !bare);
  if (optional) skip = b.emit(Op::kSplit, b.here() + 1);
  if (repeated) {
    // prefix ( x (suffix prefix x)* ) suffix
    b.literal(part.prefix);
    b.emit(Op::kSave, open);
    b.wildcard(part.type);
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
    if (bare && optional) b.emit(Op::kProgress, open);
    b.emit(Op::kSave, close);
    b.literal(part.suffix);
  }
  if (optional) b.set_b(skip, b.here());
}

bool consumes(Op op) {
  return op == Op::kLiteral || op == Op::kNotDelimiter || op == Op::kAny;
}

// An order of the part's instructions in which, at one position, every instruction comes after
// the ones it reads at that same position: consuming ones (which read further positions) and
// the exit first, then the others after their targets. No cycle runs without consuming.
std::vector<std::uint32_t> evaluation_order(const std::vector<Instruction>& program,
                                            std::uint32_t first, std::uint32_t exit) {
  std::vector<std::uint32_t> order;
  std::vector<std::uint8_t> placed(exit - first + 1, 0);
  for (std::uint32_t pc = first; pc <= exit; ++pc) {
    if (consumes(program[pc].op) || program[pc].op == Op::kExit) {
      order.push_back(pc);
      placed[pc - first] = 1;
    }
  }
  // Depth first over the same-position edges; the part is a few instructions long.
  std::vector<std::pair<std::uint32_t, bool>> stack;
  for (std::uint32_t root = first; root <= exit; ++root) {
    if (placed[root - first] != 0) continue;
    stack.push_back({root, false});
    while (!stack.empty()) {
      auto [pc, expanded] = stack.back();
      stack.pop_back();
      if (placed[pc - first] == 1) continue;
      if (expanded) {
        placed[pc - first] = 1;
        order.push_back(pc);
        continue;
      }
      placed[pc - first] = 2;
      stack.push_back({pc, true});
      const Instruction& in = program[pc];
      std::array<std::uint32_t, 2> targets{in.a, in.b};
      std::size_t count = 1;
      if (in.op == Op::kSplit) count = 2;
      if (in.op == Op::kSave || in.op == Op::kProgress) targets[0] = pc + 1;
      for (std::size_t t = 0; t < count; ++t) {
        if (placed[targets[t] - first] == 0) stack.push_back({targets[t], false});
      }
    }
  }
  return order;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// One code point on, four bytes at most, so that ill-formed text cannot stretch a step.
std::size_t next_boundary(std::string_view input, std::size_t i) {
  const std::size_t limit = std::min(input.size(), i + 4);
  ++i;
  while (i < limit && !is_code_point_boundary(input, i)) ++i;
  return i;
}

std::size_t previous_boundary(std::string_view input, std::size_t i) {
  if (i == 0) return kNone;
  --i;
  while (i > 0 && !is_code_point_boundary(input, i)) --i;
  return i;
}

}  // namespace

struct ComponentMatcher::Scratch {
  explicit Scratch(std::string_view input) : a(input), b(input) {}
  PositionSet a;
  PositionSet b;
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
  std::int32_t group = 0;
  for (const Part& part : parts) {
    PartPlan plan;
    const bool fixed = part.type == PartType::kFixedText;
    const bool bare = part.prefix.empty() && part.suffix.empty();
    const bool full = part.type == PartType::kFullWildcard;
    const bool repeated =
        part.modifier == PartModifier::kZeroOrMore || part.modifier == PartModifier::kOneOrMore;
    if (!fixed) plan.group = group++;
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
      plan.kind = PartKind::kGroup;
      plan.full_wildcard = full;
      plan.literal = add_literal(part.prefix);
      plan.suffix = add_literal(part.suffix);
    } else {
      plan.kind = PartKind::kProgram;
      plan.first_pc = builder.here();
      if (fixed) {
        compile_fixed(builder, part);
      } else {
        compile_group(builder, part, static_cast<std::uint32_t>(plan.group));
      }
      plan.exit_pc = builder.emit(Op::kExit);
      std::size_t longest = 0;
      for (std::uint32_t pc = plan.first_pc; pc < plan.exit_pc; ++pc) {
        const Instruction& in = m.program_[pc];
        if (in.op == Op::kLiteral) longest = std::max(longest, m.literals_[in.a].size());
      }
      plan.lookahead = static_cast<std::uint32_t>(longest + 4);
      plan.order = evaluation_order(m.program_, plan.first_pc, plan.exit_pc);
    }
    m.parts_.push_back(std::move(plan));
  }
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
  groups.assign(names_.size(), std::nullopt);
  return run(input, &groups);
}

bool ComponentMatcher::literal_at(std::string_view input, std::size_t pos,
                                  std::uint32_t literal) const {
  const std::string& text = literals_[literal];
  if (pos > input.size() || input.size() - pos < text.size()) return false;
  if (!ignore_case_) return input.compare(pos, text.size(), text) == 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(input[pos + i]) != ascii_lower(text[i])) return false;
  }
  return true;
}

bool ComponentMatcher::is_delimiter_at(std::string_view input, std::size_t pos) const {
  return has_delimiter_ && pos < input.size() && input[pos] == delimiter_;
}

bool ComponentMatcher::needs_max_only(std::size_t k) const {
  const PartPlan& before = parts_[k - 1];
  return before.kind == PartKind::kFullRun ||
         (before.kind == PartKind::kGroup && before.full_wildcard &&
          literals_[before.suffix].empty());
}

void ComponentMatcher::literal_backward(std::uint32_t literal, std::string_view input,
                                        const PositionSet& after, PositionSet& out,
                                        bool max_only) const {
  out.clear();
  if (after.empty()) return;
  const std::size_t length = literals_[literal].size();
  if (after.is_up_to()) {
    // Every occurrence that ends by the bound: from the end when only the last is wanted.
    const std::size_t bound = after.max();
    if (bound < length) return;
    if (max_only) {
      for (std::size_t s = bound - length;; --s) {
        if (literal_at(input, s, literal)) {
          out.insert(s);
          return;
        }
        if (s == 0) return;
      }
    }
    for (std::size_t s = 0; s + length <= bound; ++s) {
      if (is_code_point_boundary(input, s + length) && literal_at(input, s, literal)) {
        out.insert(s);
      }
    }
    return;
  }
  for (std::size_t e = after.max(); e != kNone; e = after.previous(e)) {
    if (e < length) return;
    if (literal_at(input, e - length, literal)) {
      out.insert(e - length);
      if (max_only) return;
    }
  }
}

void ComponentMatcher::segment_backward(std::string_view input, const PositionSet& after,
                                        PositionSet& out, bool max_only, bool or_none) const {
  out.clear();
  if (after.empty()) return;
  // Going down from the highest end: `open` while an end lies above with no delimiter between.
  bool open = false;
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

void ComponentMatcher::part_backward(std::size_t k, std::string_view input,
                                     const PositionSet& after, PositionSet& out, bool max_only,
                                     Scratch& scratch) const {
  const PartPlan& part = parts_[k];
  switch (part.kind) {
    case PartKind::kLiteral:
      literal_backward(part.literal, input, after, out, max_only);
      return;
    case PartKind::kFullRun:
      out.clear();
      if (!after.empty()) out.assign_up_to(after.max());
      return;
    case PartKind::kSegmentRun:
      segment_backward(input, after, out, max_only, !part.at_least_one);
      return;
    case PartKind::kGroup: {
      // suffix, then the wildcard, then the prefix, each into a scratch set.
      const bool has_prefix = !literals_[part.literal].empty();
      const bool has_suffix = !literals_[part.suffix].empty();
      const PositionSet* before_suffix = &after;
      if (has_suffix) {
        literal_backward(part.suffix, input, after, scratch.a, part.full_wildcard);
        before_suffix = &scratch.a;
      }
      PositionSet& wildcard_out = has_prefix ? scratch.b : out;
      if (part.full_wildcard) {
        wildcard_out.clear();
        if (!before_suffix->empty()) wildcard_out.assign_up_to(before_suffix->max());
      } else if (!has_delimiter_) {
        // One or more of anything: every boundary below the highest end.
        wildcard_out.clear();
        const std::size_t below =
            before_suffix->empty() ? kNone : previous_boundary(input, before_suffix->max());
        if (below != kNone) wildcard_out.assign_up_to(below);
      } else {
        segment_backward(input, *before_suffix, wildcard_out, max_only && !has_prefix, false);
      }
      if (has_prefix) literal_backward(part.literal, input, scratch.b, out, max_only);
      return;
    }
    case PartKind::kProgram:
      program_backward(part, input, after, out);
      return;
  }
}

void ComponentMatcher::program_backward(const PartPlan& part, std::string_view input,
                                        const PositionSet& after, PositionSet& out) const {
  out.clear();
  if (after.empty()) return;
  // Whether each instruction reaches the exit on a member of `after`, for the positions of a
  // window that slides down the input: nothing reads further ahead than the lookahead.
  std::size_t window = 8;
  while (window <= part.lookahead) window *= 2;
  const std::size_t mask = window - 1;
  const std::size_t count = part.exit_pc - part.first_pc + 1;
  std::vector<std::uint8_t> ring(count * window, 0);
  auto cell = [&](std::uint32_t pc, std::size_t pos) -> std::uint8_t& {
    return ring[(pc - part.first_pc) * window + (pos & mask)];
  };
  auto reads = [&](std::uint32_t pc, std::size_t pos) -> std::uint8_t {
    return pos <= after.max() ? cell(pc, pos) : 0;
  };
  for (std::size_t pos = after.max();; --pos) {
    for (std::uint32_t pc : part.order) {
      const Instruction& in = program_[pc];
      bool reached = false;
      switch (in.op) {
        case Op::kExit:
          reached = after.contains(pos);
          break;
        case Op::kLiteral:
          reached =
              literal_at(input, pos, in.a) && reads(pc + 1, pos + literals_[in.a].size()) != 0;
          break;
        case Op::kNotDelimiter:
        case Op::kAny:
          reached = pos < input.size() && is_code_point_boundary(input, pos) &&
                    (in.op == Op::kAny || !is_delimiter_at(input, pos)) &&
                    reads(pc + 1, next_boundary(input, pos)) != 0;
          break;
        case Op::kSplit:
          reached = cell(in.a, pos) != 0 || cell(in.b, pos) != 0;
          break;
        case Op::kJump:
          reached = cell(in.a, pos) != 0;
          break;
        case Op::kSave:
        case Op::kProgress:
          reached = cell(pc + 1, pos) != 0;
          break;
      }
      cell(pc, pos) = reached ? 1 : 0;
    }
    if (cell(part.first_pc, pos) != 0) out.insert(pos);
    if (pos == 0) return;
  }
}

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
        stack.push_back({0, slots[in.a], static_cast<std::int32_t>(in.a)});
        slots[in.a] = at;
        ++pc;
        break;
      case Op::kProgress:
        ok = slots[in.a] != at;
        ++pc;
        break;
      case Op::kExit:
        if (after.contains(at)) {
          pos = at;
          return true;
        }
        ok = false;
        break;
    }
    if (ok) continue;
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
      if (groups != nullptr) (*groups)[0] = input;
      return true;
    case Shape::kExact:
      return input.size() == exact_.size() &&
             (ignore_case_
                  ? std::equal(input.begin(), input.end(), exact_.begin(),
                               [](char x, char y) { return ascii_lower(x) == ascii_lower(y); })
                  : input == exact_);
    case Shape::kPrefixThenAnything: {
      if (input.size() < exact_.size()) return false;
      const std::string_view head = input.substr(0, exact_.size());
      const bool same =
          ignore_case_ ? std::equal(head.begin(), head.end(), exact_.begin(),
                                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); })
                       : head == exact_;
      if (!same) return false;
      if (groups != nullptr) (*groups)[0] = input.substr(exact_.size());
      return true;
    }
    case Shape::kParts:
      break;
  }
  if (groups == nullptr) return decide(input);

  // The sets before every `block`-th part are kept; a block's own are made again from the
  // set after it while its parts are walked.
  const std::size_t count = parts_.size();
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
  std::vector<std::size_t> slots(names_.size() * 2, kUnset);
  std::size_t pos = 0;
  std::vector<PositionSet> sets;  // sets[i]: the set after part first + i
  for (std::size_t first = 0; first < count; first += block) {
    const std::size_t last = std::min(first + block, count);
    sets.assign(last - first, PositionSet(input));
    sets.back() = std::move(kept.back());
    kept.pop_back();
    for (std::size_t k = last - 1; k > first; --k) {
      part_backward(k, input, sets[k - first], sets[k - first - 1], needs_max_only(k), scratch);
    }
    for (std::size_t k = first; k < last; ++k) {
      if (!part_forward(k, input, sets[k - first], pos, slots)) return false;
    }
  }
  for (std::size_t g = 0; g < names_.size(); ++g) {
    const std::size_t from = slots[2 * g];
    const std::size_t to = slots[2 * g + 1];
    if (from != kUnset && to != kUnset) (*groups)[g] = input.substr(from, to - from);
  }
  return pos == input.size();
}

}  // namespace vb::url
