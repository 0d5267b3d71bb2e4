#include "url/pattern_matcher.hpp"

#include <algorithm>
#include <array>

#include "url/utf8.hpp"

namespace vb::url {
namespace {

using Op = ComponentMatcher::Op;
using Instruction = ComponentMatcher::Instruction;

class ProgramBuilder {
 public:
  std::uint32_t here() const { return static_cast<std::uint32_t>(program.size()); }
  std::uint32_t emit(Op op, std::uint32_t a = 0, std::uint32_t b = 0) {
    program.push_back({op, a, b});
    if (op == Op::kSplit) ++splits;
    return here() - 1;
  }
  void literal(const std::string& text) {
    if (text.empty()) return;
    literals.push_back(text);
    emit(Op::kLiteral, static_cast<std::uint32_t>(literals.size() - 1));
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
    program[split].a = here();
    one(type);
    emit(Op::kJump, split);
    program[split].b = here();
  }

  std::vector<Instruction> program;
  std::vector<std::string> literals;
  std::uint32_t splits = 0;
};

void compile_fixed(ProgramBuilder& b, const Part& part) {
  if (part.value.empty()) return;
  switch (part.modifier) {
    case PartModifier::kNone:
      b.literal(part.value);
      break;
    case PartModifier::kOptional: {
      const std::uint32_t split = b.emit(Op::kSplit, b.here() + 1);
      b.literal(part.value);
      b.program[split].b = b.here();
      break;
    }
    case PartModifier::kZeroOrMore: {
      const std::uint32_t split = b.emit(Op::kSplit, b.here() + 1);
      b.literal(part.value);
      b.emit(Op::kJump, split);
      b.program[split].b = b.here();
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
  if (bare && repeated) {
    // ((?:x)*) and ((?:x)+) capture one greedy run of wildcard characters.
    b.emit(Op::kSave, open);
    if (part.modifier == PartModifier::kOneOrMore && part.type == PartType::kSegmentWildcard) {
      b.one(part.type);
    }
    b.greedy_run(part.type);
    b.emit(Op::kSave, close);
  } else if (repeated) {
    // prefix ( x (suffix prefix x)* ) suffix
    b.literal(part.prefix);
    b.emit(Op::kSave, open);
    b.wildcard(part.type);
    const std::uint32_t loop = b.emit(Op::kSplit, b.here() + 1);
    b.literal(part.suffix);
    b.literal(part.prefix);
    b.wildcard(part.type);
    b.emit(Op::kJump, loop);
    b.program[loop].b = b.here();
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
  if (optional) b.program[skip].b = b.here();
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool literal_at(std::string_view input, std::size_t pos, std::string_view literal,
                bool ignore_case) {
  if (input.size() - pos < literal.size()) return false;
  if (!ignore_case) return input.compare(pos, literal.size(), literal) == 0;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (ascii_lower(input[pos + i]) != ascii_lower(literal[i])) return false;
  }
  return true;
}

// A stack that lives in place for small sizes and moves to the heap only when it must.
template <class T, std::size_t N>
class ScratchStack {
 public:
  void push(const T& value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      heap_.push_back(value);
    }
    ++size_;
  }
  bool empty() const { return size_ == 0; }
  T pop() {
    --size_;
    if (size_ < N) return inline_[size_];
    T value = heap_.back();
    heap_.pop_back();
    return value;
  }

 private:
  std::array<T, N> inline_;  // left uninitialised: only pushed entries are read
  std::vector<T> heap_;
  std::size_t size_ = 0;
};

class VisitedSet {
 public:
  VisitedSet(std::size_t splits, std::size_t positions)
      : positions_(positions), bits_(splits * positions) {
    const std::size_t words = (bits_ + 63) / 64;
    if (words > inline_.size()) {
      heap_.assign(words, 0);
    } else {
      std::fill_n(inline_.begin(), words, 0);
    }
  }
  // True when the pair was seen before; marks it.
  bool test_and_set(std::size_t split, std::size_t pos) {
    const std::size_t bit = split * positions_ + pos;
    std::uint64_t& word = heap_.empty() ? inline_[bit / 64] : heap_[bit / 64];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    const bool seen = (word & mask) != 0;
    word |= mask;
    return seen;
  }

 private:
  std::size_t positions_;
  std::size_t bits_;
  std::array<std::uint64_t, 16> inline_;  // only the words in use are cleared
  std::vector<std::uint64_t> heap_;
};

}  // namespace

ComponentMatcher ComponentMatcher::compile(const std::vector<Part>& parts,
                                           const PatternOptions& options) {
  ComponentMatcher m;
  m.ignore_case_ = options.ignore_case;
  if (!options.delimiter.empty()) {
    std::size_t i = 0;
    m.delimiter_ = next_code_point(options.delimiter, i);
    m.has_delimiter_ = true;
  }
  for (const Part& part : parts) {
    if (part.type != PartType::kFixedText) m.names_.push_back(part.name);
  }
  // The two shapes of almost every real pattern skip the program altogether.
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
  ProgramBuilder b;
  std::uint32_t group = 0;
  for (const Part& part : parts) {
    if (part.type == PartType::kFixedText) {
      compile_fixed(b, part);
    } else {
      compile_group(b, part, group++);
    }
  }
  b.emit(Op::kEnd);
  m.program_ = std::move(b.program);
  m.literals_ = std::move(b.literals);
  m.split_count_ = b.splits;
  for (const Instruction& in : m.program_)
    m.uses_progress_ = m.uses_progress_ || in.op == Op::kProgress;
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

bool ComponentMatcher::run(std::string_view input,
                           std::vector<std::optional<std::string_view>>* groups) const {
  switch (shape_) {
    case Shape::kAnything:
      if (groups != nullptr) (*groups)[0] = input;
      return true;
    case Shape::kExact:
      return input.size() == exact_.size() && literal_at(input, 0, exact_, ignore_case_);
    case Shape::kPrefixThenAnything:
      if (!literal_at(input, 0, exact_, ignore_case_)) return false;
      if (groups != nullptr) (*groups)[0] = input.substr(exact_.size());
      return true;
    case Shape::kProgram:
      break;
  }
  struct Frame {
    std::uint32_t pc;
    std::uint32_t pos;
    std::int32_t slot;  // >= 0: a capture slot to restore to `pos`
  };
  constexpr std::uint32_t kUnset = 0xFFFFFFFF;
  // Capture slots are kept when groups are wanted or kProgress reads them.
  const bool track = groups != nullptr || uses_progress_;
  std::vector<std::uint32_t> slots;
  if (track) slots.assign(names_.size() * 2, kUnset);
  ScratchStack<Frame, 32> stack;
  VisitedSet visited(program_.size(), input.size() + 1);
  std::uint32_t pc = 0;
  std::uint32_t pos = 0;
  auto advance_one = [&](bool allow_delimiter) {
    if (pos >= input.size()) return false;
    std::size_t next = pos;
    const char32_t c = next_code_point(input, next);
    if (!allow_delimiter && has_delimiter_ && c == delimiter_) return false;
    pos = static_cast<std::uint32_t>(next);
    return true;
  };
  for (;;) {
    bool ok = true;
    const Instruction& in = program_[pc];
    switch (in.op) {
      case Op::kLiteral: {
        const std::string& lit = literals_[in.a];
        ok = literal_at(input, pos, lit, ignore_case_);
        if (ok) {
          pos += static_cast<std::uint32_t>(lit.size());
          ++pc;
        }
        break;
      }
      case Op::kNotDelimiter:
        ok = advance_one(false);
        ++pc;
        break;
      case Op::kAny:
        ok = advance_one(true);
        ++pc;
        break;
      case Op::kSplit:
        ok = !visited.test_and_set(pc, pos);
        if (ok) {
          stack.push({in.b, pos, -1});
          pc = in.a;
        }
        break;
      case Op::kJump:
        pc = in.a;
        break;
      case Op::kSave:
        if (track) {
          stack.push({0, slots[in.a], static_cast<std::int32_t>(in.a)});
          slots[in.a] = pos;
        }
        ++pc;
        break;
      case Op::kProgress:
        ok = slots[in.a] != pos;
        ++pc;
        break;
      case Op::kEnd:
        if (pos == input.size()) {
          if (groups != nullptr) {
            for (std::size_t g = 0; g < names_.size(); ++g) {
              const std::uint32_t from = slots[2 * g];
              const std::uint32_t to = slots[2 * g + 1];
              if (from != kUnset && to != kUnset) (*groups)[g] = input.substr(from, to - from);
            }
          }
          return true;
        }
        ok = false;
        break;
    }
    if (ok) continue;
    for (;;) {
      if (stack.empty()) return false;
      const Frame f = stack.pop();
      if (f.slot >= 0) {
        slots[static_cast<std::size_t>(f.slot)] = f.pos;
        continue;
      }
      pc = f.pc;
      pos = f.pos;
      break;
    }
  }
}

}  // namespace vb::url
