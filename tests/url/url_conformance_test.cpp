// Runs every case of the public URL conformance data through the parser and tallies passed,
// failed and skipped cases; a skip names its case and its reason.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/under_wine.hpp"
#include "shared_testdata.hpp"
#include "url/url.hpp"

namespace vb::url {
namespace {

using nlohmann::json;

// Inputs whose host goes through the system's IDNA mapping where that mapping gives another
// answer than the current rules, each with the reason.
std::optional<std::string> skip_reason(const std::string& input) {
  if (!vb::testing::running_under_wine()) return std::nullopt;
  // Wine's IdnToAscii keeps the transitional mapping of "ß" ("ss"); Windows keeps the letter.
  static const std::map<std::string, std::string> kWine = {
      {"https://fa\xC3\x9F.ExAmPlE/", "Wine's IdnToAscii maps \xC3\x9F to ss (transitional)"},
  };
  const auto it = kWine.find(input);
  if (it == kWine.end()) return std::nullopt;
  return it->second;
}

struct Tally {
  int passed = 0;
  int failed = 0;
  std::vector<std::pair<std::string, std::string>> skipped;  // input, reason
};

// True when the parse of `entry` gives what the case expects; failures are reported.
bool run_case(const json& entry) {
  const std::string input = entry.at("input");
  const json base = entry.value("base", json());
  SCOPED_TRACE("input: " + input + " base: " + base.dump());
  const Result<Url> result =
      base.is_string() ? parse(input, base.get<std::string>()) : parse(input);
  if (entry.value("failure", false)) {
    EXPECT_FALSE(result.has_value()) << "parsed as " << result->href();
    return !result.has_value();
  }
  if (!result) {
    ADD_FAILURE() << "failed to parse";
    return false;
  }
  const Url& url = *result;
  const std::pair<const char*, std::string> fields[] = {
      {"href", url.href()},       {"protocol", url.protocol()}, {"username", url.username},
      {"password", url.password}, {"host", url.host_port()},    {"hostname", url.hostname()},
      {"port", url.port_text()},  {"pathname", url.pathname()}, {"search", url.search()},
      {"hash", url.hash()},       {"origin", url.origin()}};
  bool all = true;
  for (const auto& [key, actual] : fields) {
    if (!entry.contains(key)) continue;
    const std::string expected = entry.at(key);
    EXPECT_EQ(actual, expected) << key;
    all = all && actual == expected;
  }
  return all;
}

TEST(UrlConformance, EveryCasePasses) {
  const auto cases = testing::load_shared_json("urltestdata.json");
  if (!cases) {
    GTEST_SKIP() << "URL conformance: " << testing::shared_testdata_path("urltestdata.json")
                 << " is absent, so its cases are not run";
  }
  Tally tally;
  for (const auto& entry : *cases) {
    if (entry.is_string()) continue;  // comments between the cases
    const std::string input = entry.at("input");
    if (auto reason = skip_reason(input)) {
      tally.skipped.emplace_back(input, *reason);
      continue;
    }
    ++(run_case(entry) ? tally.passed : tally.failed);
  }
  std::cout << "URL conformance: " << tally.passed << " passed, " << tally.failed << " failed, "
            << tally.skipped.size() << " skipped\n";
  for (const auto& [input, reason] : tally.skipped) {
    std::cout << "  skipped " << json(input).dump() << ": " << reason << "\n";
  }
  EXPECT_EQ(tally.failed, 0);
}

}  // namespace
}  // namespace vb::url
