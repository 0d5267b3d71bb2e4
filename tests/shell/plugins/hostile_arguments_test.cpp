// The core plugins' commands under hostile arguments, through their command lists with a fake
// host: each gets a clear answer quickly, and the host hears of exactly what changed.

#include <gtest/gtest.h>

#ifdef __linux__
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/plugins/app_plugin.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/plugins/image_header.hpp"
#include "shell/plugins/menu_model.hpp"
#include "support/quiet_webview.hpp"
#include "support/work_time.hpp"

namespace vb::shell::plugins {
namespace {

// The product the plugins are given: other facts than the program's own, so that none is read
// from anywhere else.
ProductInfo product() {
  // Name, version parts and package name are fixed here. The version parts join as "2.5.0-rc.1",
  // and the package name "my_notes" is what the bundle test looks up.
  return ProductInfo{"Notes", {2, 5, 0, "rc.1", ""}, "", "", "my_notes"};
}

// Records each decode, popup and menu change as a line in `heard`, so a test can compare the exact
// sequence the host was told.
struct FakeHost : CorePluginHost {
  std::vector<std::string> heard;  // the menu changes and popups, in order
  std::string identifier() override { return "com.zelvanto.vorbeline"; }
  Result<std::shared_ptr<ImageRecord>> decode_image(std::span<const std::uint8_t>,
                                                    const ImageHeader& header) override {
    heard.push_back("decode " + std::to_string(header.width) + "x" + std::to_string(header.height));
    // Decoding never fails, whatever the bytes. Only the header the plugin read shows in `heard`,
    // which lets a test prove the header was read before decoding.
    return make_image(std::vector<std::uint8_t>(4), 1, 1);
  }
  Result<std::shared_ptr<MenuNode>> set_window_menu(const std::string&,
                                                    std::shared_ptr<MenuNode>) override {
    // Setting menus does nothing here; these tests only watch popups and item changes.
    return std::shared_ptr<MenuNode>();
  }
  std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode>) override { return nullptr; }
  Status<> popup_menu(const std::string&, std::shared_ptr<MenuNode>,
                      std::optional<PopupPoint> at) override {
    // Coordinates are cut to int before recording, so a popup at x 10.7 is heard as "popup 10,20".
    heard.push_back(at ? "popup " + std::to_string(static_cast<int>(at->x)) + "," +
                             std::to_string(static_cast<int>(at->y))
                       : "popup");
    return ok();
  }
  void menu_items_inserted(const MenuNode& parent, std::size_t position,
                           std::size_t count) override {
    heard.push_back("inserted " + parent.id + " " + std::to_string(position) + "+" +
                    std::to_string(count));
  }
  void menu_item_removed(const MenuNode& item) override { heard.push_back("removed " + item.id); }
  void menu_item_changed(const MenuNode& item) override { heard.push_back("changed " + item.id); }
};

using Page = test::QuietWebview;

class Plugins {
 public:
  // The environment has no variables, no readable files and home "/h". Nothing from the machine
  // running the test can reach the plugins.
  Plugins() : host_(std::make_shared<FakeHost>()), page_(std::make_shared<Page>()) {
    DirectoryEnvironment env;
    env.variable = [](const std::string&) { return std::optional<std::string>(); };
    env.read_file = [](const std::string&) { return std::optional<std::string>(); };
    env.home = "/h";
    plugins_ = make_logic_plugins(host_, env, product());
  }

  // The answer's body: JSON text on success, the error text (as JSON) otherwise.
  InvokeResponse call(const std::string& key, Json args = Json::object()) {
    // Splits "plugin|command". With no bar, `find` gives npos, npos + 1 wraps to 0, and the whole
    // key serves as both plugin name and command.
    const auto bar = key.find('|');
    // This answer is kept when no plugin has the name, or when the handler never replies.
    InvokeResponse answer{false, "no answer", false};
    PageInvocation invocation;
    invocation.command = key.substr(bar + 1);
    invocation.payload = std::move(args);
    invocation.webview = page_;
    // The reply writes into the local `answer` by reference. `call` therefore sees only replies
    // sent before the handler returns.
    invocation.reply = ReplySlot([&answer](InvokeResponse r) { answer = std::move(r); });
    for (auto& plugin : plugins_) {
      if (plugin.name == key.substr(0, bar)) plugin.handler(std::move(invocation));
    }
    return answer;
  }
  Json value(const std::string& key, Json args = Json::object()) {
    auto answer = call(key, std::move(args));
    EXPECT_TRUE(answer.ok) << key << ": " << answer.body;
    // On failure this gives a null Json, so a caller indexing it fails on the data as well as on
    // the EXPECT above.
    return answer.ok ? Json::parse(answer.body) : Json();
  }
  std::string error(const std::string& key, Json args = Json::object()) {
    auto answer = call(key, std::move(args));
    EXPECT_FALSE(answer.ok) << key;
    // An error body is a JSON string, hence the parse and `get<std::string>`.
    return answer.ok ? "" : Json::parse(answer.body).get<std::string>();
  }
  std::uint32_t make(const char* kind, const char* id) {
    // Creates a menu resource of the given kind and returns the resource id from the reply's
    // "rid".
    return value("menu|new", {{"kind", kind}, {"id", id}})["rid"].get<std::uint32_t>();
  }
  FakeHost& host() { return *host_; }

 private:
  std::shared_ptr<FakeHost> host_;
  std::shared_ptr<Page> page_;
  std::vector<Plugin> plugins_;
};

TEST(HostileArguments, AppAnswersTheProductItIsGiven) {
  Plugins p;
  EXPECT_EQ(p.value("app|name"), "Notes");
  EXPECT_EQ(p.value("app|version"), "2.5.0-rc.1");
}

TEST(HostileArguments, BundleTypeLooksUpTheGivenPackage) {
  struct Case {
    std::string executable;
    std::string listed_in;  // the package list naming the executable
    std::optional<std::string> expected;
  };
  // The package name is "my_notes". A list file under either spelling, with a dash or an
  // underscore, marks the executable as deb. An unrelated list gives nothing, and so does
  // /opt/notes, even though its list names it.
  const Case cases[] = {
      {"/usr/bin/notes", "/var/lib/dpkg/info/my-notes.list", "deb"},
      {"/usr/bin/notes", "/var/lib/dpkg/info/my_notes.list", "deb"},
      {"/usr/bin/notes", "/var/lib/dpkg/info/other.list", std::nullopt},
      {"/opt/notes", "/var/lib/dpkg/info/my-notes.list", std::nullopt},
  };
  for (const Case& c : cases) {
    DirectoryEnvironment env;
    env.variable = [](const std::string&) { return std::optional<std::string>(); };
    env.read_file = [&c](const std::string& path) {
      // The list holds one path per line, with the executable on a line of its own after another
      // entry.
      return path == c.listed_in ? std::optional<std::string>("/etc\n" + c.executable + "\n")
                                 : std::nullopt;
    };
    env.executable_path = c.executable;
    EXPECT_EQ(detect_bundle_type(env, product().package_name), c.expected) << c.listed_in;
  }
}

TEST(HostileArguments, MenuChangesReachTheHostOneByOne) {
  Plugins p;
  const auto menu = p.make("Menu", "m");
  const auto file = p.make("Submenu", "file");
  const auto open = p.make("MenuItem", "open");
  const auto wrap = p.make("Check", "wrap");
  // The host should hear, in order: appending one item to m gives "inserted m 0+1", and appending
  // two to file gives "inserted file 0+2".
  p.value("menu|append", {{"rid", menu}, {"items", {file}}});
  p.value("menu|append", {{"rid", file}, {"items", {open, wrap}}});
  p.value("menu|set_text", {{"rid", open}, {"text", "Open…"}});
  p.value("menu|set_checked", {{"rid", wrap}, {"checked", true}});
  // After open is removed, wrap moves to position 0 of file, so `remove_at` position 0 removes
  // wrap.
  p.value("menu|remove", {{"rid", file}, {"item", open}});
  p.value("menu|remove_at", {{"rid", file}, {"position", 0u}});
  // Both refusals must come before any change, which is why `heard` ends at "removed wrap".
  EXPECT_EQ(p.error("menu|append", {{"rid", menu}, {"items", {open, open}}}),
            "resource id " + std::to_string(open) + " is listed twice");
  EXPECT_EQ(p.error("menu|prepend", {{"rid", file}, {"items", {file}}}),
            "a submenu cannot hold itself");
  EXPECT_EQ(p.host().heard,
            (std::vector<std::string>{"inserted m 0+1", "inserted file 0+2", "changed open",
                                      "changed wrap", "removed open", "removed wrap"}))
      << "a refused call tells the host nothing";
}

TEST(HostileArguments, DeepAndSharedMenusAreRefusedQuickly) {
  Plugins p;
  const auto menu = p.make("Menu", "m");
  const auto started = test::work_time();
  // Top-down, as the page would build it: the chain stops at the limit.
  auto bottom = menu;
  std::size_t accepted = 0;
  // Each round makes a new submenu and appends it under the deepest accepted one. Once the depth
  // limit is reached, every append is refused and `bottom` stays put, so `accepted` stops at
  // kMenuDepthLimit.
  for (int i = 0; i < 2'000; ++i) {
    const auto next = p.make("Submenu", "s");
    if (p.call("menu|append", {{"rid", bottom}, {"items", {next}}}).ok) {
      bottom = next;
      ++accepted;
    }
  }
  EXPECT_EQ(accepted, kMenuDepthLimit);
  // A search for an id no item has walks the whole chain and returns null. It runs inside the
  // timed span, so a slow walk would break the bound below.
  EXPECT_EQ(p.value("menu|get", {{"rid", menu}, {"id", "none"}}), Json(nullptr));
  // A submenu holding the one below twice, level on level, is what a tree of paths needs.
  const auto shared = p.make("Submenu", "shared");
  const auto twice = p.make("Submenu", "twice");
  // One call listing the same submenu twice is refused as a whole.
  EXPECT_EQ(p.error("menu|append", {{"rid", twice}, {"items", {shared, shared}}}),
            "resource id " + std::to_string(shared) + " is listed twice");
  // The single append succeeds, so `shared` now belongs to `twice`.
  p.value("menu|append", {{"rid", twice}, {"items", {shared}}});
  const auto other = p.make("Submenu", "other");
  // An item may belong to only one menu, so `other` cannot take `shared` too.
  EXPECT_EQ(p.error("menu|append", {{"rid", other}, {"items", {shared}}}),
            "resource id " + std::to_string(shared) +
                " is already an item of a menu; remove it from there first");
  // The 2,000 rounds, the search and the refusals together must stay within the work bound.
  EXPECT_LT(test::work_time() - started, test::work_bound(10));
}

TEST(HostileArguments, PopupPositionsAreCheckedBeforeUse) {
  struct Case {
    Json at;
    const char* heard;  // nullptr: refused with the range text
  };
  // ±1000000 is the inclusive edge and is accepted. Anything past it is refused with the same
  // range text, including 1e300, -1e300, 1000001 and the large integer, which is also outside what
  // a double holds exactly.
  const Case cases[] = {
      {{{"x", 10.7}, {"y", 20}}, "popup 10,20"},
      {{{"x", -1'000'000}, {"y", 1'000'000}}, "popup -1000000,1000000"},
      {{{"x", 1e300}, {"y", 0}}, nullptr},
      {{{"x", 0}, {"y", -1e300}}, nullptr},
      {{{"x", 1'000'001}, {"y", 0}}, nullptr},
      {{{"x", 0}, {"y", 9'007'199'254'740'993ull}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.dump());
    Plugins p;
    const auto menu = p.make("Menu", "m");
    auto answer = p.call("menu|popup", {{"rid", menu}, {"at", c.at}});
    if (c.heard) {
      EXPECT_TRUE(answer.ok) << answer.body;
      EXPECT_EQ(p.host().heard, std::vector<std::string>{c.heard});
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(Json::parse(answer.body),
                "invalid args `at` for command `popup`: x and y must be finite numbers from "
                "-1000000 to 1000000");
      // A refused position must not reach the host as a popup at all.
      EXPECT_TRUE(p.host().heard.empty());
    }
  }
}

TEST(HostileArguments, ResolveIsLinearInItsParts) {
  Plugins p;
  // Ten times the parts takes about ten times the work; a resolve that copies the path so far for
  // each part would take about a hundred times.
  const auto resolve = [&p](std::size_t count) {
    std::vector<std::string> parts(count, "a");
    // The absolute part at index 1000 discards the cwd and all earlier parts. For 20,000 parts the
    // result is "/root" plus 18,999 "/a", which is 5 + 2 × 18,999 = 38,003 characters.
    parts[1000] = "/root";
    const auto started = test::work_time();
    const std::string resolved = p.value("path|resolve", {{"paths", parts}}).get<std::string>();
    const auto spent = test::work_time() - started;
    EXPECT_EQ(resolved.size(), std::string("/root").size() + 2 * (count - 1001));
    EXPECT_TRUE(resolved.starts_with("/root/a/a/"));
    return spent;
  };
  // The small run is floored at 0.005 so that a run too fast to measure does not make the ratio
  // bound unreachable.
  const auto small = std::max(resolve(20'000), test::WorkTime(0.005));
  const auto large = resolve(200'000);
  // A linear resolve comes out near 10 times the small run and a quadratic one near 100, so 30
  // separates the two with a margin.
  EXPECT_LT(large, 30 * small);
}

#ifdef __linux__
TEST(HostileArguments, ImageFilesAreReadUpToTheirLimit) {
  Plugins p;
  const auto dir =
      std::filesystem::temp_directory_path() / ("vb-image-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto big = dir / "big.png";
  { std::ofstream(big) << "x"; }
  // The file is made one byte over the limit by resizing, without writing its contents.
  std::filesystem::resize_file(big, kImageFileLimit + 1);
  const auto small = dir / "small.png";
  {
    // A PNG signature and IHDR of 3 x 2; the fake host decodes anything.
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                 'I',  'H', 'D', 'R', 0,    0,    0,    3,    0, 0, 0, 2};
    std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  }
  const std::string limit =
      "the image file is over the limit of " + std::to_string(kImageFileLimit) + " bytes";
  const auto started = test::work_time();
  // /dev/zero never ends, so reading must stop at the limit rather than at end of file.
  EXPECT_EQ(p.error("image|from_path", {{"path", "/dev/zero"}}), limit) << "a device has no end";
  EXPECT_EQ(p.error("image|from_path", {{"path", big.string()}}), limit);
  // Says it is empty, holds far more.
  EXPECT_EQ(p.error("image|from_path", {{"path", "/proc/self/pagemap"}}), limit);
  EXPECT_LT(test::work_time() - started, test::work_bound(10));
  // The small file passes the limit. The fake host's record shows the 3 x 2 size was read from the
  // header.
  EXPECT_TRUE(p.call("image|from_path", {{"path", small.string()}}).ok);
  // Only one decode was heard, so none of the three refused files reached the decoder.
  EXPECT_EQ(p.host().heard, std::vector<std::string>{"decode 3x2"});
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace vb::shell::plugins
