/*
 * Checks how the shell serves its packed local page. lookup_local_asset maps a request path to an
 * asset key, and content_type_for gives that key's type. serves_local_requests_for decides which
 * web view pages may be served the asset at all. Per the inline notes in the case table, a path is
 * tried as given, then with ".html", then with "/index.html". When every form misses, the page
 * document is returned. Only a table lacking all of these gives nothing.
 */
#include "shell/local_origin.hpp"

#include <gtest/gtest.h>

#include <string>

#include "context/packed_local_page.hpp"
#include "shell/assets/asset_provider.hpp"

namespace vb::shell {
namespace {

// Copies the asset's bytes into a string so its body can be compared with the document fetched
// straight from the provider.
std::string text_of(const LocalAsset& asset) {
  return std::string(asset.bytes.begin(), asset.bytes.end());
}

TEST(LocalOrigin, LookupOrderAndFallbackToThePageDocument) {
  // The expected document is read from the same provider, so the test does not depend on what the
  // packed page contains.
  const AssetProvider assets(context::packed_local_page());
  const auto index = assets.fetch_asset("/index.html");
  ASSERT_TRUE(index);
  const std::string document(index->begin(), index->end());
  struct Case {
    std::string path;
    std::string key;
  } cases[] = {
      {"/main.js", "/main.js"},
      {"/styles.css", "/styles.css"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},  // path + ".html"
      {"", "/index.html"},
      {"/", "/index.html"},  // path + "/index.html"
      {"/favicon.ico", "/index.html"},
      {"/Index.html", "/index.html"},  // every miss
      {"/main.js/", "/index.html"},
  };
  for (const auto& c : cases) {
    auto asset = lookup_local_asset(assets, c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
    // The type is derived from the expected key, not the requested path, so "/index" and
    // "/favicon.ico" must both report the HTML type of "/index.html".
    EXPECT_EQ(asset->content_type, content_type_for(c.key)) << c.path;
    // Only answers that land on the index are compared by body; for other keys the key and type
    // are enough.
    if (c.key == "/index.html") {
      EXPECT_EQ(text_of(*asset), document) << c.path;
    }
  }
}

// With an empty table even the final fallback is absent, so lookup must report nothing rather than
// an empty asset.
TEST(LocalOrigin, AllFourMissingIsNotFound) {
  const AssetProvider empty(AssetTable{});
  EXPECT_FALSE(lookup_local_asset(empty, "/"));
  EXPECT_FALSE(lookup_local_asset(empty, "/index.html"));
}

// The packed page is served only to a web view whose page is on the local origin itself.
TEST(LocalOrigin, ServesOnlyPagesOnTheLocalOrigin) {
  struct Case {
    std::string page;
    bool served;
  } cases[] = {
      {"trama://localhost/", true},
      {"trama://localhost/index.html?x#y", true},
      {"TRAMA://localhost/deep/page", true},
      {"trama://LOCALHOST/", false},  // a host of this scheme keeps its case
      {"trama://localhost:8080/", false},
      {"trama://elsewhere/", false},
      {"trama://localhost.evil/", false},
      {"http://localhost/", false},
      {"http://127.0.0.1:8080/pages/guards.html", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serves_local_requests_for(c.page), c.served) << c.page;
  }
}

TEST(LocalOrigin, ContentTypesByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/main.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/styles.css"), "text/css");
  // A dot in a directory name does not count as an extension, and a compound ending such as
  // .tar.gz maps to no known type.
  EXPECT_EQ(content_type_for("/a.b/noext"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/archive.tar.gz"), "application/octet-stream");
}

}  // namespace
}  // namespace vb::shell
