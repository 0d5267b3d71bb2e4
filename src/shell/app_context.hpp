#pragma once
// The record the shell runs an application on: its settings, packed page, icon, product facts
// and access data, built by the program before the application starts.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/access/access_manifest.hpp"
#include "shell/access/access_table.hpp"
#include "shell/assets/asset_provider.hpp"
#include "shell/settings/app_settings.hpp"
#include "shell/settings/semver.hpp"

namespace vb::shell {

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
  ManifestMap access_manifests;
  AccessTable access_table;
  std::optional<std::span<const std::string_view>> global_api_scripts;
};

}  // namespace vb::shell
