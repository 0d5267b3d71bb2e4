/*
 * Tests list_entries through the dispatcher, and entry_is_less directly. A listing answers a
 * compact JSON array of name and is_dir objects: folders first, then names by lower-cased bytes,
 * with names that start with a dot left out. A failure answers the system's error text for the
 * path. Files are made inside a TempFolder from UTF-8 names, so the same bytes reach the file
 * system on every platform.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/under_wine.hpp"
#include "command_harness.hpp"
#include "commands/folder_listing.hpp"
#include "platform/os_error.hpp"

namespace vb::commands::testing {
namespace {

namespace fs = std::filesystem;

// A path from UTF-8 text: a plain string would be read in the system's code page on Windows.
fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

void touch(const fs::path& path) {
#if defined(_WIN32)
  // The library's file streams open by the narrow code page name there.
  if (std::FILE* file = ::_wfopen(path.c_str(), L"wb")) std::fclose(file);
#else
  // Writing nothing just creates the file, or empties it.
  std::ofstream(path, std::ios::binary) << "";
#endif
}

void touch(const std::string& path) {
  touch(utf8_path(path));
}

// The names of a listing answer, in order, folders marked with a trailing "/".
std::vector<std::string> listed(const std::string& path) {
  // On failure the answer is reported and an empty list returned, so the expected names then fail
  // to match too.
  const Answer answer = call_with_path("list_entries", path);
  EXPECT_TRUE(answer.ok) << answer.body;
  std::vector<std::string> names;
  if (!answer.ok) return names;
  for (const auto& entry : answer.value()) {
    // Each entry must have exactly two members, name and is_dir.
    EXPECT_EQ(entry.size(), 2u);
    names.push_back(entry.at("name").get<std::string>() +
                    (entry.at("is_dir").get<bool>() ? "/" : ""));
  }
  return names;
}

TEST(ListEntries, OrdersFoldersFirstThenByLowerCasedBytes) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"Beta"}, {"alpha.md", "Zeta.md"}, {"Beta/", "alpha.md", "Zeta.md"}},
      {{}, {"file2.md", "file10.md"}, {"file10.md", "file2.md"}},
      {{}, {"Alpha.md", "_plan.md"}, {"_plan.md", "Alpha.md"}},
      {{}, {"Été.md", "zèbre.md"}, {"zèbre.md", "Été.md"}},
      {{}, {"İstanbul.md", "Istanbul.md"}, {"Istanbul.md", "İstanbul.md"}},
      {{}, {"x\U0001F600", "x\uFF41"}, {"x\uFF41", "x\U0001F600"}},
      {{}, {"e\u0301.md", "\u00e9.md"}, {"e\u0301.md", "\u00e9.md"}},
      {{".git", "notes"}, {".hidden.md", "a.md"}, {"notes/", "a.md"}},
      {{".a"}, {".b"}, {}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    for (const auto& name : c.folders) fs::create_directory(tmp.path() / utf8_path(name));
    for (const auto& name : c.files) touch(tmp.path() / utf8_path(name));
    EXPECT_EQ(listed(tmp.path().string()), c.expected);
    // A trailing "/" on the folder path gives the same listing.
    EXPECT_EQ(listed(tmp.path().string() + "/"), c.expected);
  }
}

TEST(ListEntries, AnswersTheCompactArrayWithEscapedNames) {
#if defined(_WIN32)
  GTEST_SKIP() << "quotes, backslashes, control characters and bytes that are no UTF-8 cannot "
                  "be in Windows file names";
#endif
  TempFolder tmp;
  fs::create_directory(tmp / "Dossier");
  fs::create_directory(tmp / "cible");
  // The link to a folder is listed with is_dir false, so a link's own kind is reported and not its
  // target's.
  fs::create_directory_symlink(tmp / "cible", tmp / "lien");
  touch(tmp / "q\"b\\c\x01\n.md");
  touch(tmp / "bad\xFF.md");
  const Answer answer = call_with_path("list_entries", tmp.path().string());
  EXPECT_TRUE(answer.ok);
  // "cible" sorts before "Dossier" once lower-cased. The quote, backslash, byte 0x01 and newline
  // are escaped in JSON, and the byte that is not UTF-8 is replaced.
  EXPECT_EQ(answer.body,
            "[{\"name\":\"cible\",\"is_dir\":true},{\"name\":\"Dossier\",\"is_dir\":true},"
            "{\"name\":\"bad\xEF\xBF\xBD.md\",\"is_dir\":false},"
            "{\"name\":\"lien\",\"is_dir\":false},"
            "{\"name\":\"q\\\"b\\\\c\\u0001\\n.md\",\"is_dir\":false}]");
}

TEST(ListEntries, ShortAndLongListsFollowTheSameOrder) {
  // The order must not depend on the list's length: 20 and 21 sit side by side, and 300 is much
  // larger. Names alternate between "n" and "N" and count down; for count 20 they are "n20.md",
  // "N19.md" and so on.
  for (int count : {20, 21, 300}) {
    TempFolder tmp;
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      const std::string name = (i % 2 ? "N" : "n") + std::to_string(count - i) + ".md";
      touch(tmp / name);
      expected.push_back(name);
    }
    // Plain ASCII lower-casing gives the expected order because every name here is ASCII; "n10.md"
    // sorts before "n2.md".
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
      };
      return lower(a) < lower(b);
    });
    EXPECT_EQ(listed(tmp.path().string()), expected) << count;
  }
}

TEST(ListEntries, FailsWithTheSystemsText) {
  TempFolder tmp;
  touch(tmp / "file.md");
#if defined(_WIN32)
  // The system's own wording of each code, as FormatMessageW gives it on this machine.
  const std::string not_found = platform::os_error_text(3);       // the path was not found
  const std::string not_a_folder = platform::os_error_text(267);  // the folder name is invalid
#else
  const std::string not_found = "No such file or directory (os error 2)";
  const std::string not_a_folder = "Not a directory (os error 20)";
#endif
  const std::pair<std::string, std::string> cases[] = {
      {"", not_found},
      {tmp / "missing", not_found},
      {tmp / "file.md", not_a_folder},
      {tmp / "x" + std::string(1, '\0'), "strings passed to WinAPI cannot contain NULs"},
  };
  for (const auto& [path, text] : cases) {
    // Wine answers a file listed as a folder with "invalid name" (123), where Windows says the
    // folder name is invalid (267).
    if (vb::testing::running_under_wine() && path == tmp / "file.md") continue;
    const Answer answer = call_with_path("list_entries", path);
    EXPECT_FALSE(answer.ok) << path;
    EXPECT_EQ(answer.body, json_text(text)) << path;
  }
}

TEST(EntryIsLess, ComparesKindThenFullLowerCase) {
  struct Case {
    ListEntry first;
    ListEntry second;
    bool less;
  };
  // Kind decides first, so the folder "z" is less than the file "a". Equal keys make neither side
  // less. A prefix is less than a longer name: "ab" < "abc".
  const Case cases[] = {
      {{"z", true}, {"a", false}, true},
      {{"a", false}, {"z", true}, false},
      {{"Été.md", false}, {"été.md", false}, false},  // equal keys: neither is less
      {{"été.md", false}, {"Été.md", false}, false},
      {{"ab", false}, {"abc", false}, true},
      {{"ΑΣ", false}, {"ας", false}, false},  // final sigma after a letter
      {{"ας", false}, {"ΑΣ", false}, false},
      {{"ΑΣ.md", false}, {"ασ.md", false}, false},  // not final: a letter follows the dot
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_is_less(c.first, c.second), c.less) << c.first.name << " < " << c.second.name;
  }
}

}  // namespace
}  // namespace vb::commands::testing
