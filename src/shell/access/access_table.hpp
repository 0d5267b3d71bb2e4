#pragma once
// The resolved access table and the access decision the shell makes on every page call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "url/glob.hpp"
#include "url/url_pattern.hpp"

namespace vb::shell {

struct LocalOrigin {};
struct RemoteOrigin {
  std::string pattern_text;  // exactly as written
  url::UrlPattern pattern;   // shared between copies of a grant
};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  GrantOrigin origin;
  std::vector<url::Glob> window_patterns;
  std::vector<url::Glob> webview_patterns;
  std::optional<std::uint64_t> scope;
};

// std::map<std::string> orders keys byte-wise, the shorter first when one is a prefix.
using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct AccessTable {
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint64_t, std::vector<std::string>> command_scopes;
  std::vector<std::string> global_scopes;
  bool app_has_manifest = true;
};

// Where the calling page is: the application's local origin, or a remote page with its full URL.
struct CallOrigin {
  bool local = false;
  const url::Url* page_url = nullptr;  // set when remote
};

struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  CallOrigin origin;
};

// "Command KEY not allowed by ACL"
std::string access_refusal(std::string_view command_key);

// The kept grants, in list order, or the refusal text "Command KEY not allowed by ACL".
// A denied key is refused; kChannelFetchCommand passes with no grants. Patterns are compiled
// when the table is built, so a decision is one map lookup and at most a few pattern tests.
Result<std::vector<const CommandGrant*>> decide_access(const AccessTable& table,
                                                       std::string_view command_key,
                                                       const CallSite& site);

}  // namespace vb::shell
