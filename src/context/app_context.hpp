#pragma once
// The compiled-in record the shell runs the application on.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "context/access_grants.hpp"
#include "context/access_manifest.hpp"
#include "context/access_table.hpp"
#include "context/app_settings.hpp"
#include "context/asset_provider.hpp"
#include "context/semver.hpp"

namespace vb::context {

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // straight RGBA, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  AppSettings settings;
  std::unique_ptr<AssetProvider> assets;
  std::optional<WindowIcon> window_icon;
  ProductInfo product;
  std::map<std::string, AccessManifest, std::less<>> access_manifests;
  AccessTable access_table;
  std::optional<std::span<const std::string_view>> global_api_scripts;
};

// The compiled-in texts that are converted while the context is built.
struct ContextLiterals {
  std::string start_page;
  std::string version_text;
  GrantPatternTexts grant_patterns;
};

ContextLiterals compiled_in_literals();

// Builds the record from literals. The error is the failure report's message, for instance
// "called `Result::unwrap()` on an `Err` value: ..." when a compiled-in pattern does not compile.
Result<AppContext> generate_context(const AssetTable& assets);

// generate_context with other literals, so that a failing conversion can be exercised.
Result<AppContext> generate_context_from(const AssetTable& assets, const ContextLiterals& literals);

}  // namespace vb::context
