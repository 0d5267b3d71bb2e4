// The access decision on the program's compiled-in table, and on tables made for a case.
#include <gtest/gtest.h>

#include <algorithm>

#include "context/access_grants.hpp"
#include "context/constants.hpp"
#include "shell/access/access_table.hpp"
#include "shell/shell_names.hpp"

namespace vb::shell {
namespace {

using context::kMakerHost;

// Built once on first use and shared by every test in this file. A failed build is reported as a
// test failure, and an empty table is returned so the cases fail on their expectations.
const AccessTable& table() {
  static const AccessTable built = [] {
    auto t = context::build_access_table(context::compiled_in_grant_patterns());
    EXPECT_TRUE(t) << t.error();
    return t ? std::move(*t) : AccessTable{};
  }();
  return built;
}

// remote_without_url gives a non-local CallOrigin with a null page pointer. Only remote parses
// page_url.
enum class From { local, remote, remote_without_url };

// name only labels failure messages. key is what decide_access looks up, and both labels default
// to "main".
struct Call {
  std::string_view name;
  std::string_view key;
  From from;
  std::string_view page_url;
  std::string_view window = "main";
  std::string_view webview = "main";
};

struct Expected {
  bool allowed;
  std::vector<std::size_t> kept;  // grant positions, 1-based
};

// A page_url that does not parse records a failure and leaves page empty, so the call goes on as a
// remote call without a URL.
Result<std::vector<const CommandGrant*>> decide(const AccessTable& t, const Call& call) {
  std::optional<url::Url> page;
  if (call.from == From::remote) {
    auto parsed = url::parse(call.page_url);
    EXPECT_TRUE(parsed) << call.page_url;
    if (parsed) page = std::move(*parsed);
  }
  const CallSite site{call.window, call.webview,
                      CallOrigin{call.from == From::local, page ? &*page : nullptr}};
  return decide_access(t, call.key, site);
}

// A denial must carry the exact ACL message. An allowance is turned back into grant positions
// within the key's allowed list and compared with expected.kept.
void check(const AccessTable& t, const Call& call, const Expected& expected) {
  auto result = decide(t, call);
  ASSERT_EQ(result.has_value(), expected.allowed) << call.name;
  if (!result) {
    EXPECT_EQ(result.error(), "Command " + std::string(call.key) + " not allowed by ACL")
        << call.name;
    return;
  }
  // The key may be missing from allowed when the result holds no grants, as for the channel fetch
  // command; the loop then never dereferences entry.
  const auto entry = t.allowed.find(call.key);
  std::vector<std::size_t> kept;
  for (const CommandGrant* grant : *result) {
    ASSERT_NE(entry, t.allowed.end()) << call.name;
    // Pointer distance from the vector's start plus one: a grant at data() + 1 gives position 2.
    kept.push_back(static_cast<std::size_t>(grant - entry->second.data()) + 1);
  }
  EXPECT_EQ(kept, expected.kept) << call.name;
}

TEST(AccessDecision, CompiledInTable) {
  const std::string maker_page = "https://" + std::string(kMakerHost) + "/editor/";
  // An explicit :443 with https is expected to match grant 3 like a URL without a port.
  const std::string maker_deep = "https://" + std::string(kMakerHost) + ":443/a/b?q=1#top";
  const std::string maker_http = "http://" + std::string(kMakerHost) + "/";
  const std::string maker_sub = "https://sub." + std::string(kMakerHost) + "/";
  const std::string maker_suffix = "https://" + std::string(kMakerHost) + ".example/";
  const std::pair<Call, Expected> cases[] = {
      {{"local origin", "read_text_file", From::local, ""}, {true, {1}}},
      {{"loopback root", "read_text_file", From::remote, "http://127.0.0.1:8080/"}, {true, {2}}},
      {{"loopback deep path, query, fragment", "plugin:dialog|open", From::remote,
        "http://127.0.0.1:8080/notes/a/b.html?x=1&y=2#frag"},
       {true, {2}}},
      {{"maker site", "plugin:window|title", From::remote, maker_page}, {true, {3}}},
      {{"maker site, explicit port 443", "mkdir", From::remote, maker_deep}, {true, {3}}},
      {{"https on the loopback port", "read_text_file", From::remote, "https://127.0.0.1:8080/"},
       {false, {}}},
      {{"another loopback port", "read_text_file", From::remote, "http://127.0.0.1:8081/"},
       {false, {}}},
      {{"loopback default port", "read_text_file", From::remote, "http://127.0.0.1/"}, {false, {}}},
      {{"localhost", "read_text_file", From::remote, "http://localhost:8080/"}, {false, {}}},
      {{"maker host over http", "read_text_file", From::remote, maker_http}, {false, {}}},
      {{"maker subdomain", "read_text_file", From::remote, maker_sub}, {false, {}}},
      {{"maker host as a prefix", "read_text_file", From::remote, maker_suffix}, {false, {}}},
      {{"remote without a page URL", "read_text_file", From::remote_without_url, ""}, {false, {}}},
      {{"window Main", "read_text_file", From::local, "", "Main"}, {false, {}}},
      {{"window main2", "plugin:window|title", From::remote, maker_page, "main2"}, {false, {}}},
      {{"other web view in main", "read_text_file", From::local, "", "main", "side"}, {true, {1}}},
      {{"set_title local", "plugin:window|set_title", From::local, ""}, {false, {}}},
      {{"set_title loopback", "plugin:window|set_title", From::remote, "http://127.0.0.1:8080/"},
       {false, {}}},
      {{"set_title maker", "plugin:window|set_title", From::remote, maker_page}, {false, {}}},
      {{"app_hide outside the default set", "plugin:app|app_hide", From::local, ""}, {false, {}}},
      {{"webview print", "plugin:webview|print", From::remote, maker_page}, {false, {}}},
      {{"tray command passes", "plugin:tray|set_icon", From::local, ""}, {true, {1}}},
      {{"unknown bare command", "export_pdf", From::local, ""}, {false, {}}},
      {{"key differing in case", "Read_text_file", From::local, ""}, {false, {}}},
      {{"channel fetch from anywhere", kChannelFetchCommand, From::remote, "http://localhost:9999/",
        "other", "other"},
       {true, {}}},
      {{"channel fetch locally", kChannelFetchCommand, From::local, ""}, {true, {}}},
  };
  // An ASSERT inside check returns only from check, so the remaining cases still run.
  for (const auto& [call, expected] : cases) check(table(), call, expected);
}

// Small tables for the rules the compiled-in table does not exercise.
CommandGrant grant(GrantOrigin origin, std::vector<std::string_view> windows,
                   std::vector<std::string_view> webviews) {
  // Patterns are dereferenced without a check, so each must be a glob that compiles. The last
  // member is left empty.
  CommandGrant g{std::move(origin), {}, {}, std::nullopt};
  for (auto w : windows) g.window_patterns.push_back(*url::Glob::compile(w));
  for (auto w : webviews) g.webview_patterns.push_back(*url::Glob::compile(w));
  return g;
}

// "blocked" is both allowed and denied, and is expected refused. The window glob "nope" never
// matches "other", so the panel case passes on the web-view glob alone. With app_has_manifest
// false, an unlisted bare command passes locally with no grants, but not from a remote page or
// with a plugin prefix.
TEST(AccessDecision, DeniedEntriesAndTheManifestFlag) {
  AccessTable t;
  t.allowed["plugin:x|go"].push_back(grant(LocalOrigin{}, {"main"}, {}));
  t.allowed["blocked"].push_back(grant(LocalOrigin{}, {"main"}, {}));
  t.allowed["plugin:x|panel"].push_back(grant(LocalOrigin{}, {"nope"}, {"panel-*"}));
  t.denied["blocked"].push_back(grant(LocalOrigin{}, {"main"}, {}));
  t.app_has_manifest = false;

  const std::pair<Call, Expected> cases[] = {
      {{"denied beats allowed", "blocked", From::local, ""}, {false, {}}},
      {{"web-view glob alone suffices", "plugin:x|panel", From::local, "", "other", "panel-3"},
       {true, {1}}},
      {{"neither label matches", "plugin:x|panel", From::local, "", "other", "side"}, {false, {}}},
      {{"no manifest: bare local command passes", "unlisted", From::local, ""}, {true, {}}},
      {{"no manifest: bare remote command refused", "unlisted", From::remote,
        "http://127.0.0.1:8080/"},
       {false, {}}},
      {{"no manifest: plugin command still refused", "plugin:x|other", From::local, ""},
       {false, {}}},
      {{"granted plugin command", "plugin:x|go", From::local, ""}, {true, {1}}},
  };
  for (const auto& [call, expected] : cases) check(t, call, expected);
}

}  // namespace
}  // namespace vb::shell
