#pragma once
// Early return on an error: `VB_TRY(name, expr);` binds the Result of `expr` to `name`, or
// returns its error from the enclosing function.

#include <utility>

#include "base/result.hpp"

#define VB_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return ::vb::fail(std::move(var).error())
