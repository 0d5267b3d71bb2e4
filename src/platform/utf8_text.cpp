#include "platform/utf8_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vb::platform {

namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the maximal
// ill-formed prefix to replace (at least 1).
std::size_t sequence_at(const unsigned char* s, std::size_t n, std::size_t i, std::size_t& bad) {
  const unsigned char b0 = s[i];
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= n) {
      bad = k;
      return 0;
    }
    const unsigned char b = s[i + k];
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      bad = k;
      return 0;
    }
  }
  return len;
}

// Skips a run of ASCII bytes eight at a time.
std::size_t skip_ascii(const unsigned char* s, std::size_t n, std::size_t i) {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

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

}  // namespace

namespace {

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

bool is_valid_utf8(std::string_view bytes) {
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

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii_end = skip_ascii(s, n, i);
    out.append(bytes.data() + i, ascii_end - i);
    i = ascii_end;
    if (i >= n) break;
    std::size_t bad = 0;
    const std::size_t len = sequence_at(s, n, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace vb::platform
