#pragma once
// Glob patterns for window and web-view labels: `*`, `**`, `?`, `[a-z]`, `[!x]`, whole-label,
// case-sensitive.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vb::url {

class Glob {
 public:
  static Result<Glob> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

  struct Token;

 private:
  std::string text_;
  std::shared_ptr<const std::vector<Token>> tokens_;
};

}  // namespace vb::url
