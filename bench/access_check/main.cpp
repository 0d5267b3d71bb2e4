// The cost of one access decision (a granted remote call, which tests all three grants) against
// a plain ordered-map lookup of the same key, measured in the same run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "context/access_grants.hpp"
#include "context/constants.hpp"
#include "shell/access/access_table.hpp"

namespace {

template <class T>
void keep(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

double median(std::vector<double> samples) {
  const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

// Nanoseconds per call of one batch of `batch` calls.
template <class F>
double batch_ns(F&& call, int batch) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < batch; ++i) call();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count() / batch;
}

}  // namespace

int main() {
  using namespace vb;
  auto table = context::build_access_table(context::compiled_in_grant_patterns());
  if (!table) {
    std::fprintf(stderr, "access table: %s\n", table.error().c_str());
    return 1;
  }
  auto page = url::parse("https://" + std::string(context::kMakerHost) + "/editor/notes?id=7");
  if (!page) {
    std::fprintf(stderr, "page URL: %s\n", page.error().c_str());
    return 1;
  }
  const std::string key = "plugin:window|title";
  const shell::CallSite site{"main", "main", shell::CallOrigin{false, &*page}};

  std::map<std::string, int> plain;
  int n = 0;
  for (const auto& [k, grants] : table->allowed) plain.emplace(k, n++);

  auto probe = shell::decide_access(*table, key, site);
  if (!probe || probe->size() != 1) {
    std::fprintf(stderr, "the benchmark call is not granted by exactly one grant\n");
    return 1;
  }

  // Batches of the two alternate, so that both see the same machine load; the ratio is the
  // median of the per-round ratios.
  constexpr int kRounds = 301;
  constexpr int kBatch = 2000;
  std::vector<double> lookups, decisions, ratios;
  for (int round = 0; round < kRounds; ++round) {
    const double lookup = batch_ns(
        [&] {
          auto it = plain.find(key);
          keep(it);
        },
        kBatch);
    const double decision = batch_ns(
        [&] {
          auto result = shell::decide_access(*table, key, site);
          keep(result);
        },
        kBatch);
    lookups.push_back(lookup);
    decisions.push_back(decision);
    ratios.push_back(decision / lookup);
  }
  const double lookup = median(lookups);
  const double decision = median(decisions);
  const double ratio = median(ratios);
  std::printf("decide_access, granted remote call: %8.1f ns (median)\n", decision);
  std::printf("std::map::find, same key:           %8.1f ns (median)\n", lookup);
  std::printf("ratio: %.1f (goal <= 20; decision goal well under 1000 ns): %s\n", ratio,
              ratio <= 20.0 && decision < 1000.0 ? "met" : "missed");

  // The page chooses its URL: a 10 MB one must be decided as quickly as any other.
  auto huge = url::parse("https://" + std::string(context::kMakerHost) + "/" +
                         std::string(10'000'000, 'a') + "?q#f");
  if (!huge) {
    std::fprintf(stderr, "10 MB page URL does not parse\n");
    return 1;
  }
  const shell::CallSite huge_site{"main", "main", shell::CallOrigin{false, &*huge}};
  std::vector<double> huge_ms;
  for (int round = 0; round < 15; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto result = shell::decide_access(*table, key, huge_site);
    keep(result);
    huge_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  const double huge_median = median(huge_ms);
  std::printf(
      "decide_access, 10 MB page URL:    %8.3f ms (median; goal well under 100 ms, met below 10): "
      "%s\n",
      huge_median, huge_median < 10.0 ? "met" : "missed");
  return 0;
}
