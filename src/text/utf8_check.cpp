#include "text/utf8_check.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vb::text {

namespace {

// Well-formed UTF-8 as a table-driven automaton. Each byte's row holds, for every state, the
// next state (as its bit offset) at that state's offset, so one step is a load and a shift with
// no branch.
struct Utf8Steps {
  std::uint64_t row[256] = {};
};

constexpr Utf8Steps make_utf8_steps() {
  // States: 0 between characters, 1 refused, 2/3/4 one/two/three continuation bytes to come,
  // 5 after E0 (A0..BF next), 6 after ED (80..9F), 7 after F0 (90..BF), 8 after F4 (80..8F).
  constexpr int kStates = 9;
  Utf8Steps steps;
  for (int b = 0; b < 256; ++b) {
    int next[kStates] = {};
    for (int& to : next) to = 1;
    if (b < 0x80) {
      next[0] = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      next[0] = 2;
    } else if (b == 0xE0) {
      next[0] = 5;
    } else if (b == 0xED) {
      next[0] = 6;
    } else if (b >= 0xE1 && b <= 0xEF) {
      next[0] = 3;
    } else if (b == 0xF0) {
      next[0] = 7;
    } else if (b >= 0xF1 && b <= 0xF3) {
      next[0] = 4;
    } else if (b == 0xF4) {
      next[0] = 8;
    }
    if (b >= 0x80 && b <= 0xBF) {
      next[2] = 0;
      next[3] = 2;
      next[4] = 3;
      if (b >= 0xA0) next[5] = 2;
      if (b <= 0x9F) next[6] = 2;
      if (b >= 0x90) next[7] = 3;
      if (b <= 0x8F) next[8] = 3;
    }
    std::uint64_t row = 0;
    for (int from = 0; from < kStates; ++from) {
      row |= static_cast<std::uint64_t>(next[from] * 6) << (from * 6);
    }
    steps.row[b] = row;
  }
  return steps;
}

constexpr Utf8Steps kUtf8Steps = make_utf8_steps();
// State 1, as the rows hold it.
constexpr unsigned kRefusedState = 6;

// One stretch of text under check, in steps of sixteen bytes: skipped whole when they are ASCII
// between characters, else stepped through without a branch per byte.
struct Utf8Lane {
  const unsigned char* p;
  const unsigned char* end;
  std::uint64_t state = 0;  // between characters

  void step_block() {
    std::uint64_t words[2];
    std::memcpy(words, p, 16);
    if ((state & 63) != 0 || ((words[0] | words[1]) & 0x8080808080808080ULL) != 0) {
      for (int k = 0; k < 16; ++k) state = kUtf8Steps.row[p[k]] >> (state & 63);
    }
    p += 16;
  }

  bool finish() {
    while (end - p >= 16) step_block();
    for (; p != end; ++p) state = kUtf8Steps.row[*p] >> (state & 63);
    return (state & 63) == 0;
  }
};

}  // namespace

bool is_valid_utf8_in_lanes(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // A long text is checked as four stretches side by side, so the processor overlaps their
  // steps. A stretch starts at a byte that is no continuation byte: characters never span it.
  constexpr std::size_t kLanes = 4;
  if (n < 4096) return Utf8Lane{s, s + n}.finish();
  std::size_t cuts[kLanes + 1] = {0};
  cuts[kLanes] = n;
  for (std::size_t j = 1; j < kLanes; ++j) {
    std::size_t cut = n / kLanes * j;
    // Valid text has a character start within four bytes.
    for (int k = 0; k < 4 && (s[cut] & 0xC0) == 0x80; ++k) ++cut;
    if ((s[cut] & 0xC0) == 0x80) return false;
    cuts[j] = cut;
  }
  Utf8Lane lanes[kLanes] = {{s + cuts[0], s + cuts[1]},
                            {s + cuts[1], s + cuts[2]},
                            {s + cuts[2], s + cuts[3]},
                            {s + cuts[3], s + cuts[4]}};
  std::size_t shortest = n;
  for (std::size_t j = 0; j < kLanes; ++j) shortest = std::min(shortest, cuts[j + 1] - cuts[j]);
  for (std::size_t done = 0; done + 16 <= shortest; done += 16) {
    for (Utf8Lane& lane : lanes) lane.step_block();
  }
  bool valid = true;
  for (Utf8Lane& lane : lanes) valid = lane.finish() && valid;
  return valid;
}

#if defined(__SSE2__)

namespace {

inline __m128i bytes_of(int value) {
  return _mm_set1_epi8(static_cast<char>(value));
}

// The bytes of `cur` shifted up by N places, the top N bytes of `prev` filling the start.
template <int N>
inline __m128i preceding(__m128i cur, __m128i prev) {
  return _mm_or_si128(_mm_slli_si128(cur, N), _mm_srli_si128(prev, 16 - N));
}

// Lanes set where a block breaks the rules of well-formed UTF-8, given the block before it.
// Bytes above F4 are left to the caller (one running maximum is cheaper than a test per block).
inline __m128i block_errors(__m128i cur, __m128i prev) {
  const __m128i p1 = preceding<1>(cur, prev);
  const __m128i p2 = preceding<2>(cur, prev);
  const __m128i p3 = preceding<3>(cur, prev);
  // A continuation byte (80..BF) is due exactly where one of the three bytes before starts a
  // character long enough to reach here.
  const __m128i continuation = _mm_cmplt_epi8(cur, bytes_of(0xC0));
  const __m128i due = _mm_or_si128(
      _mm_or_si128(_mm_subs_epu8(p1, bytes_of(0xBF)), _mm_subs_epu8(p2, bytes_of(0xDF))),
      _mm_subs_epu8(p3, bytes_of(0xEF)));
  __m128i errors = _mm_xor_si128(_mm_cmpgt_epi8(due, _mm_setzero_si128()), continuation);
  // C0 and C1 only start overlong forms.
  errors = _mm_or_si128(errors, _mm_cmpeq_epi8(_mm_and_si128(cur, bytes_of(0xFE)), bytes_of(0xC0)));
  // The second byte after E0 (overlong), ED (surrogates), F0 (overlong) and F4 (above U+10FFFF).
  const __m128i after_e0 =
      _mm_and_si128(_mm_cmpeq_epi8(p1, bytes_of(0xE0)), _mm_cmplt_epi8(cur, bytes_of(0xA0)));
  const __m128i after_ed =
      _mm_and_si128(_mm_cmpeq_epi8(p1, bytes_of(0xED)), _mm_cmpgt_epi8(cur, bytes_of(0x9F)));
  const __m128i after_f0 =
      _mm_and_si128(_mm_cmpeq_epi8(p1, bytes_of(0xF0)), _mm_cmplt_epi8(cur, bytes_of(0x90)));
  const __m128i after_f4 =
      _mm_and_si128(_mm_cmpeq_epi8(p1, bytes_of(0xF4)), _mm_cmpgt_epi8(cur, bytes_of(0x8F)));
  return _mm_or_si128(
      errors, _mm_or_si128(_mm_or_si128(after_e0, after_ed), _mm_or_si128(after_f0, after_f4)));
}

// Non-zero lanes where the block ends inside a character.
inline __m128i unfinished(__m128i prev) {
  const __m128i limits =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                    static_cast<char>(0xDF), static_cast<char>(0xBF));
  return _mm_subs_epu8(prev, limits);
}

inline __m128i load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// True when the blocks hold an error; `last` holds the 32 bytes before them, then after them.
bool check_blocks_sse2(const unsigned char* p, std::size_t count, unsigned char* last) {
  __m128i prev = load16(last + 16);
  __m128i errors = _mm_setzero_si128();
  __m128i highest = _mm_setzero_si128();
  for (; count > 0; --count, p += 64) {
    const __m128i a = load16(p);
    const __m128i b = load16(p + 16);
    const __m128i c = load16(p + 32);
    const __m128i d = load16(p + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      // ASCII throughout: only a character left open before it can be wrong.
      errors = _mm_or_si128(errors, unfinished(prev));
    } else {
      highest = _mm_max_epu8(highest, _mm_max_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d)));
      errors = _mm_or_si128(errors, block_errors(a, prev));
      errors = _mm_or_si128(errors, block_errors(b, a));
      errors = _mm_or_si128(errors, block_errors(c, b));
      errors = _mm_or_si128(errors, block_errors(d, c));
    }
    prev = d;
  }
  std::memcpy(last, p - 32, 32);
  errors = _mm_or_si128(errors, _mm_subs_epu8(highest, bytes_of(0xF4)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) != 0xFFFF;
}

}  // namespace

#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
// Windows compilers do not keep the stack aligned for 32-byte registers; the form stays off there.
#define VB_UTF8_AVX2 1
#include <immintrin.h>

namespace {

// The rules as three table look-ups per byte pair (the high and low half of the byte before,
// the high half of this byte), each giving the set of faults the pair may show; a fault is
// real when all three agree. Continuations due two and three bytes after a lead come apart.
constexpr unsigned char kTooShort = 1 << 0;      // lead, then no continuation
constexpr unsigned char kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr unsigned char kOverlong3 = 1 << 2;     // E0, then 80..9F
constexpr unsigned char kTooLarge = 1 << 3;      // F4 then 90..BF, or F5..FF
constexpr unsigned char kSurrogate = 1 << 4;     // ED, then A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;     // C0 or C1
constexpr unsigned char kTooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
constexpr unsigned char kOverlong4 = 1 << 6;     // F0, then 80..8F
constexpr unsigned char kTwoConts = 1 << 7;      // continuation after continuation
constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) inline __m256i table(const unsigned char (&t)[16]) {
  const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  return _mm256_broadcastsi128_si256(half);
}

constexpr unsigned char kFirstHigh[16] = {kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTooLong,
                                          kTwoConts,
                                          kTwoConts,
                                          kTwoConts,
                                          kTwoConts,
                                          kTooShort | kOverlong2,
                                          kTooShort,
                                          kTooShort | kOverlong3 | kSurrogate,
                                          kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr unsigned char kFirstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                         kCarry | kOverlong2,
                                         kCarry,
                                         kCarry,
                                         kCarry | kTooLarge,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                         kCarry | kTooLarge | kTooLarge1000,
                                         kCarry | kTooLarge | kTooLarge1000};
constexpr unsigned char kSecondHigh[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

struct Avx2Tables {
  __m256i first_high, first_low, second_high, nibble, unfinished_limits;
};

template <int N>
__attribute__((target("avx2"))) inline __m256i preceding32(__m256i cur, __m256i prev) {
  return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(prev, cur, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i block_errors32(__m256i cur, __m256i prev,
                                                              const Avx2Tables& t) {
  const __m256i p1 = preceding32<1>(cur, prev);
  const __m256i faults = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(t.first_high, _mm256_and_si256(_mm256_srli_epi16(p1, 4), t.nibble)),
          _mm256_shuffle_epi8(t.first_low, _mm256_and_si256(p1, t.nibble))),
      _mm256_shuffle_epi8(t.second_high, _mm256_and_si256(_mm256_srli_epi16(cur, 4), t.nibble)));
  // Where a byte two or three after a lead of three or four bytes is due, kTwoConts is no fault.
  const __m256i third = _mm256_subs_epu8(preceding32<2>(cur, prev), _mm256_set1_epi8(0x60));
  const __m256i fourth = _mm256_subs_epu8(preceding32<3>(cur, prev), _mm256_set1_epi8(0x70));
  const __m256i due =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(due, faults);
}

__attribute__((target("avx2"))) bool check_blocks_avx2(const unsigned char* p, std::size_t count,
                                                       unsigned char* last) {
  alignas(32) unsigned char limits[32];
  std::memset(limits, 0xFF, sizeof limits);
  limits[29] = 0xEF;
  limits[30] = 0xDF;
  limits[31] = 0xBF;
  const Avx2Tables t{table(kFirstHigh), table(kFirstLow), table(kSecondHigh),
                     _mm256_set1_epi8(0x0F),
                     _mm256_load_si256(reinterpret_cast<const __m256i*>(limits))};
  __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last));
  __m256i errors = _mm256_setzero_si256();
  for (; count > 0; --count, p += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      errors = _mm256_or_si256(errors, _mm256_subs_epu8(prev, t.unfinished_limits));
    } else {
      errors = _mm256_or_si256(errors, block_errors32(a, prev, t));
      errors = _mm256_or_si256(errors, block_errors32(b, a, t));
    }
    prev = b;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), prev);
  return !_mm256_testz_si256(errors, errors);
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace
#endif

bool utf8_form_available(Utf8Form form) {
  switch (form) {
    case Utf8Form::best:
    case Utf8Form::table:
      return true;
    case Utf8Form::sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Utf8Form::avx2:
#if defined(VB_UTF8_AVX2)
      return has_avx2();
#else
      return false;
#endif
  }
  return false;
}

Utf8Checker::Utf8Checker(Utf8Form form) : form_(form) {
  if (form_ == Utf8Form::best) {
    static const Utf8Form best = utf8_form_available(Utf8Form::avx2)   ? Utf8Form::avx2
                                 : utf8_form_available(Utf8Form::sse2) ? Utf8Form::sse2
                                                                       : Utf8Form::table;
    form_ = best;
  }
}

void Utf8Checker::blocks(const unsigned char* p, std::size_t count) {
  if (count == 0) return;
  switch (form_) {
#if defined(VB_UTF8_AVX2)
    case Utf8Form::avx2:
      failed_ = check_blocks_avx2(p, count, prev_) || failed_;
      return;
#endif
#if defined(__SSE2__)
    case Utf8Form::sse2:
      failed_ = check_blocks_sse2(p, count, prev_) || failed_;
      return;
#endif
    default: {
      std::uint64_t state = state_;
      for (const unsigned char* end = p + count * 64; p != end; ++p) {
        state = kUtf8Steps.row[*p] >> (state & 63);
      }
      state_ = static_cast<unsigned>(state & 63);
    }
  }
}

void Utf8Checker::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  if (pending_size_ > 0) {
    const std::size_t take = std::min(n, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    n -= take;
    if (pending_size_ < sizeof pending_) return;
    blocks(pending_, 1);
    pending_size_ = 0;
  }
  blocks(p, n / 64);
  pending_size_ = n % 64;
  if (pending_size_ > 0) std::memcpy(pending_, p + n - pending_size_, pending_size_);
}

bool Utf8Checker::failed() const {
  return failed_ || state_ == kRefusedState;
}

bool Utf8Checker::finish() {
  // Zeros after the end: a character left open meets a byte that does not continue it.
  std::memset(pending_ + pending_size_, 0, sizeof pending_ - pending_size_);
  blocks(pending_, 1);
  const unsigned char zeros[64] = {};
  blocks(zeros, 1);
  pending_size_ = 0;
  return !failed_ && state_ == 0;
}

bool is_valid_utf8(std::string_view bytes) {
  // Short texts (names, chat pieces) are not worth the block set-up.
  if (bytes.size() < 64) return is_valid_utf8_in_lanes(bytes);
  Utf8Checker checker;
  checker.feed(bytes);
  return checker.finish();
}

}  // namespace vb::text
