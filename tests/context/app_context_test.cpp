/*
 * Tests that the generated application context holds the expected product facts, settings, window
 * icon, page scripts and access tables. It also checks that a compiled-in literal which fails to
 * convert makes the build fail. Each test builds its own context from an empty asset table, so no
 * state is shared and the order of the tests does not matter. The failure cases go through
 * generate_context_from, which takes the literals explicitly, so one of them can be altered at a
 * time.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "context/constants.hpp"
#include "shell/shell_names.hpp"

namespace vb::context {
namespace {

using shell::AppSettings;
using shell::AssetTable;
using shell::CspLock;
using shell::ExternalUrl;
using shell::kPageGlobalObject;
using shell::PlainPattern;
using shell::ProductInfo;
using shell::SecurityOptions;
using shell::SemVer;
using shell::WindowSettings;

// A failed conversion is reported as this prefix with the underlying cause appended, so the
// failure test checks both the start of the message and that more text follows it.
const std::string_view kUnwrap = "called `Result::unwrap()` on an `Err` value: ";

TEST(AppContext, ProductFactsAndSettings) {
  auto context = generate_context(AssetTable{});
  ASSERT_TRUE(context) << context.error();
  const ProductInfo& product = context->product;
  EXPECT_EQ(product.name, "Zelvanto Vorbeline");
  EXPECT_EQ(product.version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_TRUE(product.authors.empty());
  EXPECT_NE(product.authors.data(), nullptr);  // present, not absent
  EXPECT_EQ(product.description, "Zelvanto Vorbeline - notes Markdown WYSIWYG");
  EXPECT_EQ(product.package_name, "zelvanto_vorbeline");

  const AppSettings& s = context->settings;
  EXPECT_EQ(s.product_name, "Zelvanto Vorbeline");
  EXPECT_EQ(s.version, "0.1.0");
  EXPECT_EQ(s.identifier, "com.zelvanto.vorbeline");
  // "com.zelvanto.vorbeline" is 3 + 1 + 8 + 1 + 9 = 22 characters, so this also rules out stray
  // leading or trailing characters.
  EXPECT_EQ(s.identifier.size(), 22u);
  ASSERT_EQ(s.application.windows.size(), 1u);
  const WindowSettings& main = s.application.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  ASSERT_TRUE(std::holds_alternative<ExternalUrl>(main.url));
  EXPECT_EQ(std::get<ExternalUrl>(main.url).url.href(), "https://notes.zelvanto.com/editor/");
  // Ties the start page's host to the shared constant, so changing one without the other fails
  // here.
  EXPECT_EQ(std::get<ExternalUrl>(main.url).url.host, kMakerHost);

  const SecurityOptions& security = s.application.security;
  EXPECT_FALSE(security.csp);
  EXPECT_FALSE(security.headers);
  EXPECT_FALSE(security.freeze_prototype);
  // The lock is compared as a whole value, so any other CspLock state, not only true, fails this
  // check.
  EXPECT_EQ(security.csp_lock, CspLock{false});
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_TRUE(std::holds_alternative<PlainPattern>(security.pattern));
  EXPECT_TRUE(s.application.global_page_api);
  EXPECT_TRUE(s.plugin_settings.empty());
  EXPECT_EQ(s.build.frontend_folder, "../src");
  EXPECT_EQ(s.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
}

TEST(AppContext, IconScriptsAndAccessData) {
  auto context = generate_context(AssetTable{});
  ASSERT_TRUE(context) << context.error();
  ASSERT_TRUE(context->window_icon);
  EXPECT_EQ(context->window_icon->width, 32u);
  EXPECT_EQ(context->window_icon->height, 32u);
  // The icon is 32 × 32 pixels at 4 bytes each (RGBA), so 32 * 32 * 4 = 4096 bytes.
  ASSERT_EQ(context->window_icon->rgba.size(), 4096u);
  // The icon's corners are rounded off: transparent corner, opaque middle.
  const auto alpha = [&](std::size_t x, std::size_t y) {
    // The alpha byte is the fourth of each pixel; for (16, 16) the index is (16 * 32 + 16) * 4 + 3
    // = 2115.
    return context->window_icon->rgba[(y * 32 + x) * 4 + 3];
  };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(16, 16), 255);

  ASSERT_TRUE(context->global_api_scripts);
  ASSERT_EQ(context->global_api_scripts->size(), 2u);
  // The shell's script makes the global object; the dialog facility's builds on it.
  const std::string global = "window." + std::string(kPageGlobalObject);
  const std::string_view shell_script = (*context->global_api_scripts)[0];
  const std::string_view dialog_script = (*context->global_api_scripts)[1];
  EXPECT_NE(shell_script.find(global), std::string_view::npos);
  // Keeps dialog calls out of the shell script, so the dialog script must come second and build on
  // the global object.
  EXPECT_EQ(shell_script.find("plugin:dialog|"), std::string_view::npos);
  EXPECT_NE(dialog_script.find("plugin:dialog|message"), std::string_view::npos);

  EXPECT_NE(context->assets, nullptr);
  // These are fixed counts, so adding or removing a manifest or grant means updating them.
  EXPECT_EQ(context->access_manifests.size(), 12u);
  EXPECT_EQ(context->access_table.allowed.size(), 108u);
  EXPECT_TRUE(context->access_table.app_has_manifest);
}

TEST(AppContext, ALiteralThatDoesNotConvertStopsTheBuild) {
  const std::pair<std::string_view, std::function<void(ContextLiterals&)>> cases[] = {
      {"start page", [](ContextLiterals& l) { l.start_page = "not a url"; }},
      {"version", [](ContextLiterals& l) { l.version_text = "0.1"; }},
      {"version with leading zero", [](ContextLiterals& l) { l.version_text = "0.01.0"; }},
      {"window glob", [](ContextLiterals& l) { l.grant_patterns.window_glob = "[main"; }},
      {"loopback pattern",
       [](ContextLiterals& l) { l.grant_patterns.loopback_pattern = "http://("; }},
      {"maker pattern",
       [](ContextLiterals& l) { l.grant_patterns.maker_site_pattern = "https://{"; }},
  };
  // Each case starts from a fresh copy of the literals, so only one change is in effect at a time.
  for (const auto& [name, change] : cases) {
    ContextLiterals literals = compiled_in_literals();
    // Building first with the untouched literals shows that the later failure comes from this
    // single change.
    ASSERT_TRUE(generate_context_from(AssetTable{}, literals)) << name;
    change(literals);
    auto context = generate_context_from(AssetTable{}, literals);
    ASSERT_FALSE(context) << name;
    EXPECT_TRUE(context.error().starts_with(kUnwrap)) << name << ": " << context.error();
    // Checks that a cause follows the prefix and that the message is not only the prefix.
    EXPECT_GT(context.error().size(), kUnwrap.size()) << name;
  }
}

}  // namespace
}  // namespace vb::context
