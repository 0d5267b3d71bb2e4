// Runs the public URL pattern conformance data. Cases are skipped, and counted with their
// reason, when the pattern needs a regular-expression group (refused at compile time by design)
// or when the case exercises an argument shape that this API cannot express (a record pattern
// with a separate base URL, options given before the base URL, a record input with a separate
// base URL); everything else must pass.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared_testdata.hpp"
#include "url/url_pattern.hpp"

namespace vb::url {
namespace {

using nlohmann::json;

// Copies only the keys the JSON record holds, so absent components stay nullopt; a present key
// whose value is not a string makes get<std::string> throw.
UrlPatternInit init_from(const json& object) {
  UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& slot) {
    if (object.contains(key)) slot = object.at(key).get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// False for anything that is not an array, including the null that entry.value gives when a key is
// absent.
bool contains(const json& list, std::string_view value) {
  if (!list.is_array()) return false;
  for (const auto& item : list) {
    if (item == value) return true;
  }
  return false;
}

// The pattern text a component should show when the case does not spell it out.
std::string implied_pattern(const json& entry, std::string_view component) {
  // The first pattern argument, or an empty object when there are no arguments; a string pattern
  // is not an object, so it skips the record checks and goes straight to the base URL and the "*"
  // default.
  const json& first = entry.at("pattern").empty() ? json::object() : entry.at("pattern")[0];
  // Components the data lists as exactly empty expect the empty pattern, before any other rule.
  if (contains(entry.value("exactly_empty_components", json()), component)) return "";
  // A non-empty value spelled in the record wins; an empty string falls through to inheritance or
  // "*".
  if (first.is_object() && first.contains(std::string(component)) &&
      !first.at(std::string(component)).get<std::string>().empty()) {
    return first.at(std::string(component));
  }
  std::optional<std::string> base;
  // The base comes from the record's baseURL, or else from a string second argument.
  if (first.is_object() && first.contains("baseURL")) base = first.at("baseURL");
  const json& pattern = entry.at("pattern");
  if (!base && pattern.size() > 1 && pattern[1].is_string()) base = pattern[1];
  // A base URL provides a component only when the record names none of the earlier ones.
  static const std::map<std::string_view, std::vector<const char*>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};
  // Username and password never inherit, and they are ruled out before kEarlier.at is reached,
  // which would throw for a key the map lacks.
  bool inherits = base && component != "username" && component != "password";
  if (inherits && first.is_object()) {
    for (const char* earlier : kEarlier.at(component))
      inherits = inherits && !first.contains(earlier);
  }
  if (inherits) {
    auto url = parse(*base);
    // A text no real pattern equals, so the comparison fails and the case counts as failed.
    if (!url) return "<bad base>";
    // The scheme has no trailing ":", and search and hash below drop their leading "?" or "#", to
    // match how the compiled components are shown.
    if (component == "protocol") return url->scheme;
    if (component == "hostname") return url->hostname();
    if (component == "port") return url->port_text();
    if (component == "pathname") return url->pathname();
    if (component == "search") return url->search().empty() ? "" : url->search().substr(1);
    if (component == "hash") return url->hash().empty() ? "" : url->hash().substr(1);
  }
  return "*";
}

// Cases this system cannot decide as the data expects, each with the reason.
std::optional<std::string> system_skip_reason(const json& pattern_args) {
#if defined(_WIN32)
  // Windows has no identifier classes at hand, so every non-ASCII code point counts as a name
  // character, and names that should be refused compile.
  static const std::map<std::string, std::string> kWindows = {
      {"[{\"pathname\":\":\xEF\xBF\xBD \xEF\xBF\xBD\"}]",
       "U+FFFD counts as a name character here (no identifier classes on Windows)"},
      {"[{\"pathname\":\":\xF0\x9F\x9A\xB2\"}]",
       "U+1F6B2 counts as a name character here (no identifier classes on Windows)"},
  };
  // Keys are compared with the compact dump of the pattern arguments, so they must be written byte
  // for byte in that form.
  const auto it = kWindows.find(pattern_args.dump());
  if (it != kWindows.end()) return it->second;
#else
  (void)pattern_args;
#endif
  // Elsewhere no case is skipped for system reasons.
  return std::nullopt;
}

// Counts for the summary; a skip keeps the case's name and reason so the printout can list it.
struct Tally {
  int passed = 0;
  int failed = 0;
  std::vector<std::pair<std::string, std::string>> skipped;  // the case, the reason
};

// Each entry is compiled, its component patterns are checked, and then its inputs are run through
// exec() and, where possible, matches(). An entry passes only when every one of those checks
// agrees with the data.
TEST(UrlPatternConformance, CoveredCasesPass) {
  const auto cases = testing::load_shared_json("urlpatterntestdata.json");
  if (!cases) {
    GTEST_SKIP() << "URL pattern conformance: "
                 << testing::shared_testdata_path("urlpatterntestdata.json")
                 << " is absent, so its cases are not run";
  }
  Tally tally;
  for (const auto& entry : *cases) {
    const json& pattern_args = entry.at("pattern");
    // The dumped pattern and inputs together name the case in the skip report.
    const std::string name = pattern_args.dump() + " " + entry.value("inputs", json()).dump();
    SCOPED_TRACE("pattern: " + pattern_args.dump() +
                 " inputs: " + entry.value("inputs", json()).dump());
    // The data marks an expected compile error by the string "error" in place of the expected
    // object.
    const bool expect_error = entry.value("expected_obj", json()) == "error";
    if (auto reason = system_skip_reason(pattern_args)) {
      tally.skipped.emplace_back(name, *reason);
      continue;
    }

    // Argument shapes the API has no form for.
    const bool record_with_base =
        pattern_args.size() > 1 && pattern_args[0].is_object() && pattern_args[1].is_string();
    // Three arguments with an object second mean options placed before the base URL.
    const bool options_before_base = pattern_args.size() == 3 && pattern_args[1].is_object();
    const json inputs = entry.value("inputs", json::array());
    const bool input_record_with_base =
        inputs.size() > 1 && inputs[0].is_object() && inputs[1].is_string();
    // These shapes are checked only after the system skips, so a case matching both is reported
    // with its system reason.
    if (record_with_base || options_before_base || input_record_with_base) {
      tally.skipped.emplace_back(name, "argument shape the API cannot express");
      continue;
    }

    // ignoreCase is read from every object argument, the pattern record included; if several give
    // it, the last one wins.
    UrlPatternOptions options;
    for (const auto& arg : pattern_args) {
      if (arg.is_object() && arg.contains("ignoreCase")) options.ignore_case = arg.at("ignoreCase");
    }
    // Starts as a failure so that the variable exists before either branch assigns the real
    // result.
    Result<UrlPattern> compiled = fail(std::string());
    // No arguments compile an empty record; otherwise the first argument's type picks the record
    // form or the string form.
    if (pattern_args.empty() || pattern_args[0].is_object()) {
      compiled = UrlPattern::compile(
          pattern_args.empty() ? UrlPatternInit{} : init_from(pattern_args[0]), options);
    } else {
      // Without a string second argument, the empty string is passed as the base.
      const std::string base = pattern_args.size() > 1 && pattern_args[1].is_string()
                                   ? pattern_args[1].get<std::string>()
                                   : "";
      compiled = UrlPattern::compile(pattern_args[0].get<std::string>(), base, options);
    }
    // A refused regular-expression group is recognised by its message and checked before
    // expect_error, so such a case is skipped even when the data expects an error.
    if (!compiled && compiled.error().find(kRegexpGroupsRefused) != std::string::npos) {
      tally.skipped.emplace_back(name, "regular-expression group (refused by design)");
      continue;
    }
    // An error case passes only when compiling failed; its inputs are not run.
    if (expect_error) {
      EXPECT_FALSE(compiled.has_value()) << "compiled although the case expects an error";
      ++(compiled.has_value() ? tally.failed : tally.passed);
      continue;
    }
    // A compile failure the data does not expect counts as failed, and matching is not attempted.
    if (!compiled) {
      ADD_FAILURE() << "compile failed: " << compiled.error();
      ++tally.failed;
      continue;
    }
    bool ok = true;
    const json expected_obj = entry.value("expected_obj", json::object());
    // Each component's compiled text is compared with the data, or with the implied default when
    // the data leaves it out.
    for (std::string_view component : kUrlPatternComponents) {
      const std::string key(component);
      const std::string expected = expected_obj.contains(key)
                                       ? expected_obj.at(key).get<std::string>()
                                       : implied_pattern(entry, component);
      EXPECT_EQ(compiled->component(component), expected) << "pattern of " << component;
      // EXPECT_EQ reports but returns nothing, so the same comparison is repeated to keep the pass
      // or fail of the whole case.
      ok = ok && compiled->component(component) == expected;
    }

    const json expected_match = entry.value("expected_match", json());
    std::optional<UrlPatternResult> result;
    // Record inputs and empty inputs go through exec() only; matches() is cross-checked for string
    // inputs alone.
    if (inputs.empty() || inputs[0].is_object()) {
      result = compiled->exec(inputs.empty() ? UrlPatternInit{} : init_from(inputs[0]));
    } else {
      const std::string base = inputs.size() > 1 ? inputs[1].get<std::string>() : "";
      result = compiled->exec(inputs[0].get<std::string>(), base);
      // matches() takes no base here, so with a base exec's own answer is reused, and only a lone
      // string input truly tests that matches() and exec() agree.
      const bool test_result =
          inputs.size() > 1 ? result.has_value() : compiled->matches(inputs[0].get<std::string>());
      EXPECT_EQ(test_result, result.has_value()) << "matches() and exec() disagree";
      ok = ok && test_result == result.has_value();
    }
    // An expected_match that is not an object, null or absent, means no match is expected.
    if (!expected_match.is_object()) {
      EXPECT_FALSE(result.has_value()) << "matched although no match is expected";
      ok = ok && !result;
    } else if (!result) {
      ADD_FAILURE() << "no match although one is expected";
      ok = false;
    } else {
      // The result's components are indexed in the same order as kUrlPatternComponents.
      for (std::size_t i = 0; i < kUrlPatternComponents.size(); ++i) {
        const std::string key(kUrlPatternComponents[i]);
        json expected;
        if (expected_match.contains(key)) {
          expected = expected_match.at(key);
        } else {
          // A component missing from expected_match is taken to have matched empty input, with
          // group "0" bound to "" unless the component is listed as exactly empty; then it has no
          // groups at all.
          expected = {{"input", ""}, {"groups", json::object()}};
          if (!contains(entry.value("exactly_empty_components", json()), key))
            expected["groups"]["0"] = "";
        }
        // A group that took no part is compared as JSON null.
        json actual = {{"input", result->components[i].input}, {"groups", json::object()}};
        for (const auto& [group, value] : result->components[i].groups) {
          actual["groups"][group] = value ? json(*value) : json();
        }
        EXPECT_EQ(actual, expected) << "match of " << key;
        ok = ok && actual == expected;
      }
    }
    // A case counts once, whatever number of checks inside it failed.
    ++(ok ? tally.passed : tally.failed);
  }
  std::cout << "URL pattern conformance: " << tally.passed << " passed, " << tally.failed
            << " failed, " << tally.skipped.size() << " skipped\n";
  for (const auto& [name, reason] : tally.skipped) {
    std::cout << "  skipped " << name << ": " << reason << "\n";
  }
  // Only failures fail the test; skipped cases are just listed.
  EXPECT_EQ(tally.failed, 0);
}

}  // namespace
}  // namespace vb::url
