#pragma once
// Glob patterns for window and web-view labels: `*` and `**` (any run, "/" included), `?` (one
// character), `[a-z]`, `[!x]` / `[^x]`, backslash escapes; whole-label and case-sensitive.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vb::url {

class Glob {
 public:
  // An unclosed bracket or a trailing backslash is an error.
  static Result<Glob> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

  struct Token;

 private:
  std::string text_;
  std::shared_ptr<const std::vector<Token>> tokens_;  // null when the text has no wildcard
};

}  // namespace vb::url
