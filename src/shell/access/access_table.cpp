#include "shell/access/access_table.hpp"

#include "shell/shell_names.hpp"

namespace vb::shell {
namespace {

bool any_matches(const std::vector<url::Glob>& globs, std::string_view label) {
  for (const url::Glob& glob : globs) {
    if (glob.matches(label)) return true;
  }
  return false;
}

// A local grant admits only local calls; a remote grant only remote calls whose URL it matches.
bool origin_matches(const GrantOrigin& origin, const CallOrigin& call) {
  if (const auto* remote = std::get_if<RemoteOrigin>(&origin)) {
    return !call.local && call.page_url != nullptr && remote->pattern.matches(*call.page_url);
  }
  return call.local;
}

bool grant_matches(const CommandGrant& grant, const CallSite& site) {
  // Labels first: a glob is cheaper than a URL pattern.
  const bool label_matches = any_matches(grant.webview_patterns, site.webview_label) ||
                             any_matches(grant.window_patterns, site.window_label);
  return label_matches && origin_matches(grant.origin, site.origin);
}

}  // namespace

std::string access_refusal(std::string_view command_key) {
  std::string text = "Command ";
  text.append(command_key).append(" not allowed by ACL");
  return text;
}

Result<std::vector<const CommandGrant*>> decide_access(const AccessTable& table,
                                                       std::string_view command_key,
                                                       const CallSite& site) {
  if (table.denied.find(command_key) != table.denied.end())
    return fail(access_refusal(command_key));

  std::vector<const CommandGrant*> kept;
  if (const auto entry = table.allowed.find(command_key); entry != table.allowed.end()) {
    for (const CommandGrant& grant : entry->second) {
      if (grant_matches(grant, site)) kept.push_back(&grant);
    }
  }
  if (!kept.empty() || command_key == kChannelFetchCommand) return kept;

  // Without a manifest of its own the application's commands would pass from the local origin.
  const bool checked =
      command_key.starts_with("plugin:") || !site.origin.local || table.app_has_manifest;
  if (checked) return fail(access_refusal(command_key));
  return kept;
}

}  // namespace vb::shell
