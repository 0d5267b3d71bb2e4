#pragma once
// A set of positions in one text (0 to its size), for matching one pattern part at a time.
// Held as bits over the text, or as "every code point boundary up to m", the shape a full
// wildcard gives, which needs no bits at all.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vb::url {

inline bool is_code_point_boundary(std::string_view text, std::size_t i) {
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U;
}

class PositionSet {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit PositionSet(std::string_view text) : text_(text) {}

  void clear() {
    for (std::size_t w = low_word_; w < high_word_; ++w) bits_[w] = 0;
    low_word_ = high_word_ = 0;
    up_to_ = kNone;
    max_ = kNone;
    single_ = false;
    members_ = 0;
  }
  // Every code point boundary from 0 to `m`.
  void assign_up_to(std::size_t m) {
    clear();
    up_to_ = m;
    max_ = m;
  }
  void insert(std::size_t i) {
    if (up_to_ != kNone) return;  // only ever added to a set of bits
    if (max_ == kNone) {
      // One member needs no bits: most sets between fixed texts hold one.
      max_ = i;
      single_ = true;
      members_ = 1;
      return;
    }
    ++members_;
    if (single_) {
      single_ = false;
      const std::size_t first = max_;
      max_ = kNone;
      set_bit(first);
    }
    set_bit(i);
  }
  // Every position from `low` to `high`, both included (the text is ASCII there).
  void insert_range(std::size_t low, std::size_t high) {
    if (up_to_ != kNone || low > high) return;
    if (low == high) {
      insert(low);
      return;
    }
    if (single_ || max_ == kNone) {
      const std::size_t first = max_;
      single_ = false;
      max_ = kNone;
      if (first != kNone) set_bit(first);
    }
    set_bit(low);
    set_bit(high);
    const std::size_t first_word = low / 64;
    const std::size_t last_word = high / 64;
    if (first_word == last_word) {
      bits_[first_word] |=
          (~std::uint64_t{0} << (low % 64)) & (~std::uint64_t{0} >> (63 - high % 64));
    } else {
      bits_[first_word] |= ~std::uint64_t{0} << (low % 64);
      for (std::size_t w = first_word + 1; w < last_word; ++w) bits_[w] = ~std::uint64_t{0};
      bits_[last_word] |= ~std::uint64_t{0} >> (63 - high % 64);
    }
    members_ += high - low;
  }
  // Adds the members of `other`; `added` receives those that were not members before.
  void unite(const PositionSet& other, PositionSet& added) {
    added.clear();
    if (other.empty()) return;
    materialize();
    if (other.up_to_ != kNone || other.single_) {
      for (std::size_t p = other.max_; p != kNone; p = other.previous(p)) {
        if (!contains(p)) {
          set_bit(p);
          added.insert(p);
        }
      }
      return;
    }
    for (std::size_t w = other.low_word_; w < other.high_word_; ++w) {
      const std::uint64_t fresh = other.bits_[w] & ~word(w);
      if (fresh == 0) continue;
      or_word(w, fresh);
      added.or_word(w, fresh);
    }
  }

  // How many members were added, counting a position added twice twice.
  std::size_t added() const { return up_to_ != kNone ? max_ + 1 : members_; }
  // No member lies below this.
  std::size_t floor() const {
    if (up_to_ != kNone) return 0;
    if (single_) return max_;
    return low_word_ * 64;
  }

  bool contains(std::size_t i) const {
    if (up_to_ != kNone) return i <= up_to_ && is_code_point_boundary(text_, i);
    if (single_) return i == max_;
    if (max_ == kNone || i > max_) return false;
    const std::size_t w = i / 64;
    return w >= low_word_ && w < high_word_ && ((bits_[w] >> (i % 64)) & 1U) != 0;
  }
  bool empty() const { return max_ == kNone; }
  std::size_t max() const { return max_; }
  bool is_up_to() const { return up_to_ != kNone; }

  // The largest member below `i`, or kNone.
  std::size_t previous(std::size_t i) const {
    if (i == 0 || max_ == kNone) return kNone;
    if (single_) return max_ < i ? max_ : kNone;
    std::size_t at = i - 1 < max_ ? i - 1 : max_;
    if (up_to_ != kNone) {
      while (at > 0 && !is_code_point_boundary(text_, at)) --at;
      return at;
    }
    std::size_t w = at / 64;
    if (w >= high_word_) return kNone;
    std::uint64_t word = bits_[w] & (~std::uint64_t{0} >> (63 - at % 64));
    for (;;) {
      if (word != 0) return w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(word));
      if (w == low_word_ || w == 0) return kNone;
      word = bits_[--w];
    }
  }

 private:
  // Into plain bits, whatever the form.
  void materialize() {
    if (single_) {
      const std::size_t only = max_;
      single_ = false;
      max_ = kNone;
      set_bit(only);
    } else if (up_to_ != kNone) {
      const std::size_t top = up_to_;
      up_to_ = kNone;
      max_ = kNone;
      for (std::size_t p = 0; p <= top; ++p) {
        if (is_code_point_boundary(text_, p)) set_bit(p);
      }
    }
  }
  // Bits form only.
  std::uint64_t word(std::size_t w) const {
    return (w >= low_word_ && w < high_word_) ? bits_[w] : 0;
  }
  // Makes room for word `w` and counts it among the words that may be set.
  void take_word(std::size_t w) {
    if (bits_.empty()) bits_.assign(text_.size() / 64 + 1, 0);
    if (low_word_ == high_word_) {
      low_word_ = w;
      high_word_ = w + 1;
    } else if (w < low_word_) {
      low_word_ = w;
    } else if (w >= high_word_) {
      high_word_ = w + 1;
    }
  }
  void or_word(std::size_t w, std::uint64_t fresh) {
    take_word(w);
    bits_[w] |= fresh;
    const std::size_t top = w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(fresh));
    if (max_ == kNone || top > max_) max_ = top;
    members_ += static_cast<std::size_t>(std::popcount(fresh));
  }
  void set_bit(std::size_t i) {
    take_word(i / 64);
    bits_[i / 64] |= std::uint64_t{1} << (i % 64);
    if (max_ == kNone || i > max_) max_ = i;
  }

  std::string_view text_;
  std::vector<std::uint64_t> bits_;  // allocated for a second member
  std::size_t low_word_ = 0;         // words outside [low, high) are zero
  std::size_t high_word_ = 0;
  std::size_t up_to_ = kNone;
  std::size_t max_ = kNone;
  bool single_ = false;  // the one member is max_, and no bit is set
  std::size_t members_ = 0;
};

}  // namespace vb::url
