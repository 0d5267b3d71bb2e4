/*
 * Turns literals into an AppContext: settings from the start page, the parsed version, the
 * manifests, the compiled grant table, product texts, the window icon, the asset provider and the
 * page scripts. The three fallible conversions run in that order, and the first failure returns at
 * once with its text wrapped in the unwrap message.
 */
#include "context/app_context.hpp"

#include "context/access_manifests.hpp"
#include "context/constants.hpp"
#include "context/page_api_scripts.hpp"
#include "context/program_settings.hpp"
#include "context/window_icon.hpp"

namespace vb::context {
namespace {

using shell::AppContext;
using shell::AssetProvider;
using shell::AssetTable;
using shell::ManifestMap;
using shell::ProductInfo;
using shell::WindowIcon;

// A compiled-in literal that does not convert stops the build of the context with this text.
std::string unwrap_failure(const std::string& error) {
  // A conversion error text "x" becomes "called `Result::unwrap()` on an `Err` value: x".
  return "called `Result::unwrap()` on an `Err` value: " + error;
}

}  // namespace

ContextLiterals compiled_in_literals() {
  return ContextLiterals{std::string(kStartPage), std::string(kVersionText),
                         compiled_in_grant_patterns()};
}

Result<AppContext> generate_context(const AssetTable& assets) {
  return generate_context_from(assets, compiled_in_literals());
}

Result<AppContext> generate_context_from(const AssetTable& assets,
                                         const ContextLiterals& literals) {
  auto settings = build_app_settings(literals.start_page);
  if (!settings) return fail(unwrap_failure(settings.error()));

  auto provider = std::make_unique<AssetProvider>(assets);

  std::string name(kProductName);
  auto version = shell::parse_semver(literals.version_text);
  if (!version) return fail(unwrap_failure(version.error()));

  // Building the manifests cannot fail; only the settings, the version and the grant table can
  // stop the build.
  ManifestMap manifests = build_access_manifests();

  auto table = build_access_table(literals.grant_patterns);
  if (!table) return fail(unwrap_failure(table.error()));

  AppContext context;
  context.settings = std::move(*settings);
  context.access_manifests = std::move(manifests);
  context.access_table = std::move(*table);
  context.product =
      ProductInfo{std::move(name), std::move(*version), "", kDescription, kPackageName};
  context.window_icon = WindowIcon{window_icon_rgba(), kWindowIconSize, kWindowIconSize};
  context.assets = std::move(provider);
  context.global_api_scripts = page_api_scripts();
  return context;
}

}  // namespace vb::context
