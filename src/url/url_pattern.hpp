#pragma once
// WHATWG URL Pattern: constructor-string parsing, compilation and matching. Regular-expression
// groups other than the ones `*` and `:name` stand for are refused at compile time.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "url/url.hpp"

namespace vb::url {

// The components of a pattern or of a URL to match, by name; absent members are unset.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// Component order of patterns and match results.
inline constexpr std::array<std::string_view, 8> kUrlPatternComponents = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;  // unset: no part
};

struct UrlPatternResult {
  std::array<UrlPatternComponentResult, 8> components;  // in kUrlPatternComponents order
};

// The error text of a pattern that uses a regular-expression group.
inline constexpr std::string_view kRegexpGroupsRefused =
    "regular-expression groups are not supported in URL patterns";

class UrlPattern {
 public:
  // Compiles a constructor string, against `base_url` when it is not empty; without a base the
  // string must name its protocol.
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    std::string_view base_url = {}, UrlPatternOptions options = {});
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});
  // The access tables' form: "*" put into the search and hash components when absent or empty,
  // and into the pathname when absent, empty or "/", before compiling.
  static Result<UrlPattern> compile_with_wildcard_defaults(std::string_view constructor_string);

  bool matches(const Url& url) const;
  bool matches(std::string_view url_text) const;  // false when the text is no URL

  // Match with the groups of every component; nullopt when there is no match (or the input
  // does not make a URL).
  std::optional<UrlPatternResult> exec(std::string_view url_text,
                                       std::string_view base_url = {}) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The normalised pattern string of one component ("protocol", "hostname", ...).
  std::string component(std::string_view name) const;

  struct Impl;
  UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}  // NOLINT

 private:
  std::shared_ptr<const Impl> impl_;
};

// The constructor string split into its component patterns (no canonicalisation yet).
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace vb::url
