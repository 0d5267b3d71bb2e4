#pragma once
// The program's context: its compiled-in literals converted into the record the shell runs on.

#include <string>

#include "base/result.hpp"
#include "context/access_grants.hpp"
#include "shell/app_context.hpp"
#include "shell/assets/asset_provider.hpp"

namespace vb::context {

// The compiled-in texts that are converted while the context is built.
struct ContextLiterals {
  std::string start_page;
  std::string version_text;
  GrantPatternTexts grant_patterns;
};

ContextLiterals compiled_in_literals();

// Builds the record from literals. The error is the failure report's message, for instance
// "called `Result::unwrap()` on an `Err` value: ..." when a compiled-in pattern does not compile.
Result<shell::AppContext> generate_context(const shell::AssetTable& assets);

// generate_context with other literals, so that a failing conversion can be exercised.
Result<shell::AppContext> generate_context_from(const shell::AssetTable& assets,
                                                const ContextLiterals& literals);

}  // namespace vb::context
