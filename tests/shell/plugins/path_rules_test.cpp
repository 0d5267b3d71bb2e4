/*
 * These tests check the path helpers purely on strings, with no file system involved. Each case
 * gives an input and the expected text, or no value where a part does not exist.
 */
#include "shell/plugins/path_rules.hpp"

#include <gtest/gtest.h>

namespace vb::shell::plugins {
namespace {

struct NormalizeCase {
  const char* in;
  const char* out;
};

TEST(PathRules, Normalize) {
  // ".." above the root is dropped for an absolute path but kept for a relative one: "/../a" gives
  // "/a", and "a/../.." gives "..". An empty path normalizes to ".".
  const NormalizeCase cases[] = {
      {"", "."},         {"/", "/"},        {"//a///b/", "/a/b"}, {"a/./b", "a/b"},
      {"a/../..", ".."}, {"/../a", "/a"},   {"a/b/../c", "a/c"},  {"../../x", "../../x"},
      {"./", "."},       {"/a/b/..", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_normalize(c.in), c.out) << c.in;
}

TEST(PathRules, JoinAndResolve) {
  // Empty parts are skipped and the joined result is normalized; no parts at all give ".".
  EXPECT_EQ(path_join({"/a", "", "b/../c", "d.txt"}), "/a/c/d.txt");
  EXPECT_EQ(path_join({}), ".");
  EXPECT_EQ(path_resolve("/cwd", {"a", "b"}), "/cwd/a/b");
  // A later absolute part replaces the cwd and every part before it. The result is still
  // normalized, so "c/.." disappears.
  EXPECT_EQ(path_resolve("/cwd", {"x", "/abs", "c/.."}), "/abs");
  EXPECT_EQ(path_resolve("/cwd", {}), "/cwd");
}

struct NameCase {
  const char* path;
  const char* basename;  // nullptr: an error
  const char* dirname;
  const char* extname;
};

TEST(PathRules, NameParts) {
  // A trailing slash is ignored. A name that starts with its only dot, or ends with one, has no
  // extension. "/" and "a/.." have no name part, so basename, dirname and extname all give no
  // value.
  const NameCase cases[] = {
      {"/a/b.txt", "b.txt", "/a", "txt"}, {"/a/b.tar.gz/", "b.tar.gz", "/a", "gz"},
      {"b", "b", ".", nullptr},           {"/.profile", ".profile", "/", nullptr},
      {"/", nullptr, nullptr, nullptr},   {"a/..", nullptr, nullptr, nullptr},
      {"name.", "name.", ".", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto base = path_basename(c.path);
    auto dir = path_dirname(c.path);
    auto ext = path_extname(c.path);
    // Whether a value is present must match the case before its text is compared.
    ASSERT_EQ(base.has_value(), c.basename != nullptr);
    if (c.basename) {
      EXPECT_EQ(*base, c.basename);
    }
    ASSERT_EQ(dir.has_value(), c.dirname != nullptr);
    if (c.dirname) {
      EXPECT_EQ(*dir, c.dirname);
    }
    ASSERT_EQ(ext.has_value(), c.extname != nullptr);
    if (c.extname) {
      EXPECT_EQ(*ext, c.extname);
    }
  }
  EXPECT_EQ(*path_basename("/a/d.txt", ".txt"), "d");
  // The suffix is not removed when it is the whole name.
  EXPECT_EQ(*path_basename("/a/.txt", ".txt"), ".txt") << "the name is not stripped to nothing";
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
}

}  // namespace
}  // namespace vb::shell::plugins
