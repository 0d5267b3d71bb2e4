#pragma once
// An application's settings for the web-view shell: product texts, windows, security, plugins.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/settings/window_settings.hpp"

namespace vb::shell {

// A policy is one text, or directive name -> sources (one text or a list).
using CspSources = std::variant<std::string, std::vector<std::string>>;
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, CspSources>>;

// One extra response header of the local origin.
using HeaderValue =
    std::variant<std::string, std::vector<std::string>, std::map<std::string, std::string>>;

// Added, when given, in this order.
struct SecurityHeaders {
  std::optional<HeaderValue> access_control_allow_credentials;
  std::optional<HeaderValue> access_control_allow_headers;
  std::optional<HeaderValue> access_control_allow_methods;
  std::optional<HeaderValue> access_control_expose_headers;
  std::optional<HeaderValue> access_control_max_age;
  std::optional<HeaderValue> cross_origin_embedder_policy;
  std::optional<HeaderValue> cross_origin_opener_policy;
  std::optional<HeaderValue> cross_origin_resource_policy;
  std::optional<HeaderValue> permission_policy;
  std::optional<HeaderValue> service_worker_allowed;
  std::optional<HeaderValue> timing_allow_origin;
  std::optional<HeaderValue> x_content_type_options;
  std::optional<HeaderValue> shell_custom_header;
};

// false leaves every directive open to nonces and hashes, true none; a list closes those named.
using CspLock = std::variant<bool, std::vector<std::string>>;

struct PlainPattern {};
struct IsolationPattern {
  std::string folder;
};
using PagePattern = std::variant<PlainPattern, IsolationPattern>;

struct SecurityOptions {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<SecurityHeaders> headers;
  std::vector<std::string> capabilities;  // resolved into the access tables at build time
  CspLock csp_lock = false;
  std::vector<std::string> asset_scope;  // allowed paths
  bool asset_switch = false;
  PagePattern pattern = PlainPattern{};
  bool freeze_prototype = false;
};

struct ApplicationSection {
  std::vector<WindowSettings> windows;
  SecurityOptions security;
  bool global_page_api = false;
};

struct BuildSection {
  std::string frontend_folder;
};

struct BundleSection {
  std::vector<std::string> icons;
};

struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  ApplicationSection application;
  BuildSection build;
  BundleSection bundle;
  std::map<std::string, nlohmann::json, std::less<>> plugin_settings;
};

}  // namespace vb::shell
