#pragma once
// Checking that byte texts (file contents, names from the system, page data) are UTF-8.

#include <cstddef>
#include <string_view>

namespace vb::text {

// True when `bytes` is well-formed UTF-8 as a whole (no surrogates, no overlong forms, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The forms of the block-wise check: the best the processor has, or one named (for the tests,
// which run each form the processor has against the byte-wise one).
enum class Utf8Form { best, table, sse2, avx2 };
bool utf8_form_available(Utf8Form form);

// The same check fed piece by piece, as the bytes arrive; pieces may cut characters anywhere.
class Utf8Checker {
 public:
  explicit Utf8Checker(Utf8Form form = Utf8Form::best);
  void feed(std::string_view bytes);
  // True when everything fed is well-formed and no character is left unfinished.
  bool finish();
  // True once the bytes checked so far are ill-formed whatever follows (the last few bytes fed
  // may wait for more before they are checked).
  bool failed() const;

 private:
  void blocks(const unsigned char* p, std::size_t count);  // whole blocks of 64 bytes
  Utf8Form form_;
  [[maybe_unused]] alignas(32) unsigned char prev_[32] = {};  // the last bytes, for vector forms
  unsigned state_ = 0;                                        // the byte-wise automaton's state
  bool failed_ = false;
  unsigned char pending_[64] = {};
  std::size_t pending_size_ = 0;
};

// The byte-at-a-time check, in four stretches side by side for a long text: no block set-up, so
// the quicker form for short texts.
bool is_valid_utf8_in_lanes(std::string_view bytes);

}  // namespace vb::text
