// Matching stays within memory linear in the input and time linear in it for a small pattern,
// whatever the page puts in its URL: huge paths, many wildcards, many optional groups.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "url/url_pattern.hpp"

namespace vb::url {
namespace {

// The process's peak resident memory in MB, where the system reports it.
std::optional<long> peak_resident_mb() {
#if defined(__linux__)
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
#endif
  return std::nullopt;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The sanitizers cost many times the time: a tenth of the text, and room for a loaded machine.
#if defined(__SANITIZE_ADDRESS__)
#define VB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VB_SANITIZED 1
#endif
#endif
#if defined(VB_SANITIZED)
constexpr std::size_t kHalfPath = 500'000;
constexpr double kSecondsPerPattern = 20.0;
#else
constexpr std::size_t kHalfPath = 5'000'000;
constexpr double kSecondsPerPattern = 2.0;
#endif

// A visited set of program size times input length took 7.3 GB here.
TEST(PatternMatchingBounds, FiftyThousandWildcardsAgainstALongPath) {
  std::string text = "https://h/";
  for (int i = 0; i < 50'000; ++i) text += "a*";
  auto pattern = UrlPattern::compile(text);
  ASSERT_TRUE(pattern) << pattern.error();
  const std::string hit = "https://h/" + std::string(200'000, 'a');
  const std::string short_of_one =
      "https://h/" + std::string(49'999, 'a') + std::string(150'001, 'b');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pattern->matches(std::string_view(hit)));
  EXPECT_FALSE(pattern->matches(std::string_view(short_of_one)));
  auto groups = pattern->exec(hit);
  ASSERT_TRUE(groups);
  // Greedy wildcards: the first takes all but the 50,000 "a"s the fixed texts need.
  const auto& path = groups->components[5].groups;
  ASSERT_EQ(path.size(), 50'000u);
  ASSERT_TRUE(path.front().second.has_value());
  EXPECT_EQ(path.front().second->size(), 150'000u);
  EXPECT_EQ(path.back().second, "");
  EXPECT_LT(seconds_since(start), 10 * kSecondsPerPattern);
  if (auto peak = peak_resident_mb()) {
    EXPECT_LT(*peak, 1024) << "peak resident MB";
  }
}

// A 10 MB path (1 MB under the sanitizers) against the patterns of the access table and a few
// with groups.
TEST(PatternMatchingBounds, TenMegabytePathIsDecidedQuickly) {
  const std::string path = "/" + std::string(kHalfPath, 'a') + "/" + std::string(kHalfPath, 'b');
  struct Case {
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"https://notes.example/*", true},         {"https://notes.example/:first/*", true},
      {"https://notes.example/*/:last", true},   {"https://notes.example/:a/:b", true},
      {"https://notes.example/:a/:b/:c", false}, {"https://notes.example/*/x/*", false},
      {"https://notes.example/*b", true},        {"https://notes.example/{:a/}+:b", true},
      {"https://notes.example/:a?/*c", false},
  };
  auto url = parse("https://notes.example" + path);
  ASSERT_TRUE(url);
  for (const Case& c : cases) {
    auto pattern = UrlPattern::compile_with_wildcard_defaults(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern;
    // Linear: well under a second even for the slowest shape here.
    const double took = seconds_since(start);
    EXPECT_LT(took, kSecondsPerPattern) << c.pattern;
    std::printf("%-40s %8.1f ms\n", c.pattern, took * 1000);
  }
  if (auto peak = peak_resident_mb()) {
    EXPECT_LT(*peak, 1024) << "peak resident MB";
  }
}

// Optional groups side by side: no backtracking blow-up, on a miss or on a hit.
TEST(PatternMatchingBounds, ManyOptionalGroups) {
  std::string text = "https://e.com/";
  for (int i = 0; i < 200; ++i) text += "{:g" + std::to_string(i) + "}?";
  text += "/end";
  auto pattern = UrlPattern::compile(text);
  ASSERT_TRUE(pattern) << pattern.error();
  const std::string miss = "https://e.com/" + std::string(20'000, 'a') + "/nope";
  const std::string hit = "https://e.com/" + std::string(20'000, 'a') + "/end";
  EXPECT_FALSE(pattern->matches(std::string_view(miss)));
  auto result = pattern->exec(hit);
  ASSERT_TRUE(result);
  // Lazy groups: each takes one "a" and the last the rest, as a backtracking match would.
  const auto& groups = result->components[5].groups;
  EXPECT_EQ(groups.front().second, "a");
  ASSERT_TRUE(groups.back().second.has_value());
  EXPECT_EQ(groups.back().second->size(), 20'000u - 199u);
}

}  // namespace
}  // namespace vb::url
