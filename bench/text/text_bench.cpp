// Times the text library's fast forms against their simple ones on the same 16 MiB texts, one
// thread each, and prints the ratios (fast time / simple time): below 1 the fast form pays.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/utf8_lossy_oracle.hpp"
#include "text/json_string.hpp"
#include "text/utf8_check.hpp"
#include "text/utf8_lossy.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The best of a few runs: the machine is shared and the other runs are noise.
template <class F>
double best_seconds(F&& f) {
  // Starts far above any run's time, so the first run always replaces it.
  double best = 1e9;
  for (int run = 0; run < 7; ++run) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string repeated(std::string_view piece, std::size_t size) {
  std::string out;
  // The last append can overshoot size by up to one piece, hence the extra room.
  out.reserve(size + piece.size());
  while (out.size() < size) out += piece;
  return out;
}

// Each byte where it stands, no block set-up: the simplest well-formedness check.
bool byte_wise_valid(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned b0 = s[i];
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // lo and hi bound only the second byte: E0 and F0 raise lo to reject overlong forms, ED lowers
    // hi to reject surrogates, and F4 lowers hi to stay at or below U+10FFFF. For é, C3 A9: len is
    // 2, A9 lies within 80..BF, and i moves on by 2.
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF land here.
      return false;
    }
    // The length test comes first, so the reads never pass the end.
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

const char* byte_wise_run_end(const char* p, const char* end) {
  while (p != end) {
    const auto u = static_cast<unsigned char>(*p);
    // Stops at the bytes a JSON string must escape: controls below 0x20, the quote and the
    // backslash.
    if (u < 0x20 || u == '"' || u == '\\') break;
    ++p;
  }
  return p;
}

// Every timed result is added here; the volatile store keeps the work from being dropped as
// unused.
volatile std::size_t g_sink = 0;

void row(const char* what, double fast, double simple) {
  std::printf("%-44s %8.2f ms %8.2f ms  ratio %.2f\n", what, fast * 1e3, simple * 1e3,
              fast / simple);
}

}  // namespace

int main() {
  // 16 << 20 is 16,777,216 bytes; each text ends up at most one piece longer.
  constexpr std::size_t kSize = 16u << 20;
  const std::string prose = repeated("Une note écrite à la main, où l'été déjà s'achève. ", kSize);
  const std::string ascii = repeated("A note written by hand, as the summer ends already. ", kSize);
  const std::string notes =
      repeated("Une note écrite à la main, où l'été déjà s'achève, sur une ligne.\n", kSize);
  const std::string lines = repeated("short line\nwith \"quotes\"\tand tabs\n", kSize);
  std::printf("%-44s %11s %11s\n", "", "fast", "simple");
  for (const auto& entry : {std::pair{"prose", &prose}, std::pair{"ascii", &ascii}}) {
    const std::string name = entry.first;
    const std::string* text = entry.second;
    // The byte-wise check is timed once per text and is the baseline for both fast checks.
    const double simple = best_seconds([&] { g_sink = g_sink + byte_wise_valid(*text); });
    row(("utf8 check, best form, " + name).c_str(),
        best_seconds([&] { g_sink = g_sink + vb::text::is_valid_utf8(*text); }), simple);
    row(("utf8 check, four lanes, " + name).c_str(),
        best_seconds([&] { g_sink = g_sink + vb::text::is_valid_utf8_in_lanes(*text); }), simple);
    // Cleared on each run, so every run appends into an empty string.
    std::string out;
    row(("utf8 lossy, sixteen at a time, " + name).c_str(), best_seconds([&] {
          out.clear();
          vb::text::append_utf8_lossy(out, *text);
        }),
        best_seconds([&] {
          out.clear();
          out = vb::test::utf8_lossy_byte_at_a_time(*text);
        }));
  }
  for (const auto& entry : {std::pair{"prose", &prose}, std::pair{"note lines", &notes},
                            std::pair{"short lines", &lines}}) {
    const std::string name = entry.first;
    const std::string* text = entry.second;
    // Counts runs: each stop steps over the stopping byte and the next run starts after it. A text
    // with k stops counts k+1 runs, or k if its last byte is a stop.
    const auto runs = [&](auto run_end) {
      return best_seconds([&] {
        const char* p = text->data();
        const char* end = p + text->size();
        std::size_t count = 0;
        while (p != end) {
          p = run_end(p, end);
          if (p != end) ++p;
          ++count;
        }
        g_sink = g_sink + count;
      });
    };
    // Each text's run count with the byte-wise scanner is the baseline for the two faster
    // scanners.
    const double simple = runs(byte_wise_run_end);
    row(("json plain runs, vector, " + name).c_str(), runs(vb::text::json_plain_run_end), simple);
    row(("json plain runs, words, " + name).c_str(),
        runs(vb::text::json_detail::plain_run_end_by_words), simple);
  }
  return 0;
}
