#pragma once
// WHATWG URL Pattern: constructor-string parsing, compilation and matching.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "url/url.hpp"

namespace vb::url {

class UrlPattern {
 public:
  // Compiles a constructor string (optionally against a base URL). A regular-expression group
  // may be refused as a compile error.
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    std::string_view base_url = {});
  // The access tables' form: "*" put into the query and fragment when absent or empty, and into
  // the path when absent, empty or "/", before compiling.
  static Result<UrlPattern> compile_with_wildcard_defaults(std::string_view constructor_string);

  bool matches(const Url& url) const;
  bool matches(std::string_view url_text) const;  // false when the text is no URL

  // The component patterns after parsing ("protocol", "hostname", ...), for tests.
  std::string component(std::string_view name) const;

  struct Impl;
  UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}  // NOLINT

 private:
  std::shared_ptr<const Impl> impl_;
};

}  // namespace vb::url
