/*
 * Tests how the page bridge script is assembled. js_json_parse_expression turns a string into a
 * JSON.parse call over a single-quoted literal, and fill_bridge_template substitutes the @@name@@
 * placeholders with such expressions. The default app builder's script is checked for its key, OS
 * name and preparing function, and the isolated script for its limits. Plugin registration is also
 * checked: some names are refused and a repeated name is replaced.
 */
#include "shell/bridge_script.hpp"

#include <gtest/gtest.h>

#include "shell/app_builder.hpp"
#include "shell/argument_limit.hpp"
#include "shell/page_scripts.hpp"

namespace vb::shell {
namespace {

TEST(BridgeScript, JsonParseExpressionEscapesBackslashesAndSingleQuotes) {
  EXPECT_EQ(js_json_parse_expression("linux"), R"(JSON.parse('"linux"'))");
  // JSON gives "it's \"q\" \\"; the literal then escapes each \ and '.
  EXPECT_EQ(js_json_parse_expression(R"(it's "q" \)"), R"(JSON.parse('"it\'s \\"q\\" \\\\"'))");
}

TEST(BridgeScript, EveryPlaceholderReplacedEverywhere) {
  // Each occurrence of a placeholder is replaced, as d and e show for @@invoke_key@@.
  // prepare_message is inserted as raw code, while the other three values are wrapped in
  // JSON.parse expressions.
  const std::string filled = fill_bridge_template(
      "a=@@prepare_message@@;b=@@os_name@@;c=@@channel_fetch_command@@;d=@@invoke_key@@;"
      "e=@@invoke_key@@",
      "function(p){}", "linux", "plugin:x|fetch", "K3y");
  EXPECT_EQ(filled, R"(a=function(p){};b=JSON.parse('"linux"');c=JSON.parse('"plugin:x|fetch"');)"
                    R"(d=JSON.parse('"K3y"');e=JSON.parse('"K3y"'))");
}

// A leftover "@@" would mean a placeholder was never filled. command_handler is expected to give a
// falsy result for an empty PageInvocation.
TEST(BridgeScript, DefaultBuilderCarriesItsKeyAndNoPlaceholder) {
  auto builder = default_app_builder();
  ASSERT_TRUE(builder);
  const std::string& script = builder->bridge_script;
  EXPECT_EQ(script.find("@@"), std::string::npos);
  EXPECT_NE(script.find(js_json_parse_expression(builder->invoke_key)), std::string::npos);
  EXPECT_NE(script.find(js_json_parse_expression(kOsName)), std::string::npos);
  EXPECT_NE(script.find("application/octet-stream"), std::string::npos);  // the preparing function
  EXPECT_TRUE(builder->plugins.empty());
  EXPECT_FALSE(builder->command_handler(PageInvocation{}));
}

TEST(BridgeScript, IsolatedScriptCarriesTheShellsLimits) {
  // Only inlineBodyLimit follows the argument here, 65536. The other two limits keep their own
  // values, and the argument-limit text is embedded as a JSON.parse expression.
  const std::string script = fill_isolated_bridge(isolated_bridge_script(), 65536);
  EXPECT_EQ(script.find("@@"), std::string::npos);
  EXPECT_NE(script.find("argumentLimit = 536870912;"), std::string::npos);
  EXPECT_NE(script.find("headLimit = 1024;"), std::string::npos);
  EXPECT_NE(script.find("inlineBodyLimit = 65536;"), std::string::npos);
  EXPECT_NE(script.find(js_json_parse_expression(argument_limit_text())), std::string::npos);
}

// "core" and "trama" are refused with the error text "valid plugin". A second plugin named
// "dialog" takes the first one's place, so the list stays at one entry holding the later
// page_script.
TEST(AppBuilder, ReservedPluginNamesRefusedAndSameNameReplaced) {
  auto builder = default_app_builder();
  ASSERT_TRUE(builder);
  for (const char* reserved : {"core", "trama"}) {
    auto refused = register_plugin(*builder, Plugin{reserved, "", nullptr});
    ASSERT_FALSE(refused) << reserved;
    EXPECT_EQ(refused.error(), "valid plugin");
  }
  ASSERT_TRUE(register_plugin(*builder, Plugin{"dialog", "first", nullptr}));
  ASSERT_TRUE(register_plugin(*builder, Plugin{"dialog", "second", nullptr}));
  ASSERT_EQ(builder->plugins.size(), 1u);
  EXPECT_EQ(builder->plugins[0].page_script, "second");
}

}  // namespace
}  // namespace vb::shell
