// The page's file commands at the file system's edges, in the shipped program: a tree with a
// mount inside, a full disk under a hard-linked note, a file of the user's that looks like a save's
// leftover, trailing "..", a deep tree under a usual limit of open files, and system calls that a
// signal interrupts.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.hpp"
#include "support/folder_fixtures.hpp"
#include "support/test_mount.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One entry of the list that the page runs in order; the whole list travels JSON-encoded in the
// page's query string.
Json call(const std::string& cmd, Json args) {
  return Json{{"cmd", cmd}, {"args", std::move(args)}};
}

// The program started with a soft limit of open files: what a desktop session usually gives.
class OpenFileLimit {
 public:
  // The soft limit is capped at the hard limit, which setrlimit would otherwise refuse, and it is
  // changed only if the current values were read so that the destructor can restore them.
  explicit OpenFileLimit(rlim_t soft) {
    saved_ = ::getrlimit(RLIMIT_NOFILE, &before_) == 0;
    rlimit lowered = before_;
    lowered.rlim_cur = std::min(soft, before_.rlim_max);
    if (saved_) ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimit() {
    if (saved_) ::setrlimit(RLIMIT_NOFILE, &before_);
  }

 private:
  rlimit before_{};
  bool saved_ = false;
};

TEST(E2eFileEdges, NoFileOfTheUserIsLost) {
  // Bind mounts and tmpfs need root; other users skip.
  if (::geteuid() != 0) GTEST_SKIP() << "mounts and a small full disk need root";
  Session session;
  const fs::path home = session.home();
  const fs::path notes = home / "notes";
  fs::create_directories(notes / "tree/sub/mnt");
  write_file(home / "outside/precious.md", "precious");
  write_file(notes / "tree/n.md", "n");
  const std::string old_text(18000, 'o');
  fs::create_directories(home / "small");
  write_file(notes / "w3.md", "old");
  // Shaped like a save's temporary file next to w3.md; saving w3.md must leave it untouched.
  const std::string look_alike = ".w3.md.zvsave-0123456789abcdef.tmp";
  write_file(notes / look_alike, "the user's own");
  write_file(notes / "a/b.md", "b");
  write_file(notes / "far/inner/x.md", "x");
  // a/link points at far/inner, so "a/link/.." reaches far through the link while the literal path
  // names a; the checks below expect far gone and a/b.md kept.
  fs::create_directory_symlink("../far/inner", notes / "a/link");

  // The bind mount puts outside/ inside tree, so deleting tree must answer EBUSY (16) and leave
  // precious.md in place.
  test::Mount bind((home / "outside").string(), (notes / "tree/sub/mnt").string(), nullptr, MS_BIND,
                   nullptr);
  // A 512 KiB tmpfs that is filled below, so the 400000-byte rewrite of note.md must fail with
  // ENOSPC (28).
  test::Mount small("tmpfs", (home / "small").string(), "tmpfs", 0, "size=512k");
  // The deep tree in memory: on a busy disk its 20,000 entries take long to make and remove.
  fs::create_directories(notes / "memory");
  test::Mount memory("tmpfs", (notes / "memory").string(), "tmpfs", 0, "size=64m");
  // Mounting can still fail even as root, for example in a container; the test then skips and
  // shows each mount's error.
  if (!bind.mounted() || !small.mounted() || !memory.mounted()) {
    GTEST_SKIP() << "cannot mount here: " << bind.error() << small.error() << memory.error();
  }
  ASSERT_TRUE(test::make_deep_tree(notes / "memory/deep", 10000));
  write_file(home / "small/note.md", old_text);
  // Both names share one inode, so a failed save must leave the old text under both.
  fs::create_hard_link(home / "small/note.md", home / "small/same.md");
  test::fill_disk((home / "small/fill").string());

  // The page answers in this order, which the errors table below mirrors index by index.
  const Json calls = Json::array({
      call("delete_path", {{"path", (notes / "tree").string()}}),
      call("write_text_file", {{"path", (home / "small/note.md").string()},
                               {"content", {{"repeat", "n"}, {"times", 400000}}}}),
      call("write_text_file", {{"path", (notes / "w3.md").string()}, {"content", "new"}}),
      call("delete_path", {{"path", (notes / "a/missing/..").string()}}),
      call("delete_path", {{"path", (notes / "a/link/..").string()}}),
      call("delete_path", {{"path", (notes / "memory/deep").string()}}),
  });
  {
    // Only the program spawned inside this scope is started with the lowered limit and keeps it;
    // the test process gets its own limit back at the closing brace.
    const OpenFileLimit limit(1024);
    ASSERT_TRUE(session.open(page_url("file_edges.html?calls=" + query_escape(calls.dump()))))
        << session.diagnostics();
  }
  // 60 s instead of the 20 s default leaves time to remove the deep tree.
  auto report = session.wait_report("file-edges", 60s);
  ASSERT_TRUE(report) << session.diagnostics();
  const Json& results = (*report)["results"];
  SCOPED_TRACE(results.dump(1));
  // The error each call answers; none for null.
  const char* const errors[] = {"Device or resource busy (os error 16)",
                                "No space left on device (os error 28)",
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};
  ASSERT_EQ(results.size(), std::size(errors));
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Json expected = errors[i] ? Json{{"ok", false}, {"error", errors[i]}}
                                    : Json{{"ok", true}, {"value", nullptr}};
    EXPECT_EQ(results[i], expected) << i;
  }

  EXPECT_EQ(read_file(home / "outside/precious.md"), "precious");
  EXPECT_TRUE(read_file(home / "small/note.md") == old_text);
  // No temporary file was left on the full disk.
  EXPECT_EQ(test::names_in(home / "small"),
            (std::vector<std::string>{"fill", "note.md", "same.md"}));
  EXPECT_EQ(read_file(notes / "w3.md"), "new");
  EXPECT_EQ(read_file(notes / look_alike), "the user's own");
  EXPECT_EQ(read_file(notes / "a/b.md"), "b");
  EXPECT_FALSE(fs::exists(notes / "far"));
  EXPECT_FALSE(fs::exists(notes / "memory/deep"));
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

// Every other call of the save's and the removal's kinds is interrupted in the running program:
// each is made again, and every command succeeds.
TEST(E2eFileEdges, InterruptedSystemCallsFailNoCommand) {
  // strace is what injects EINTR; without it the test skips.
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace interrupts the calls";
  Session session;
  const fs::path notes = session.home() / "notes";
  write_file(notes / "n.md", "old");
  write_file(notes / "tree/sub/x.md", "x");
  // Shared with the handler, which runs on a server thread: "/go" answers "wait" until the test
  // flips it, so with wait=1 the page holds its calls until strace is attached.
  auto go = std::make_shared<std::atomic<bool>>(false);
  session.routes().Get("/go", [go](const httplib::Request&, httplib::Response& res) {
    res.set_content(go->load() ? "go" : "wait", "text/plain");
  });
  const Json calls = Json::array({
      call("write_text_file", {{"path", (notes / "n.md").string()}, {"content", "new"}}),
      call("write_text_file", {{"path", (notes / "fresh.md").string()}, {"content", "fresh"}}),
      call("delete_path", {{"path", (notes / "tree").string()}}),
  });
  ASSERT_TRUE(session.open(page_url("file_edges.html?wait=1&calls=" + query_escape(calls.dump()))))
      << session.diagnostics();
  // "ready" means the page has loaded and is waiting, so the program is in a steady state to
  // attach to.
  ASSERT_TRUE(session.wait_report("ready")) << session.diagnostics();

  // The commands run on the program's main thread, the one strace follows.
  const fs::path trace = session.artifacts() / "strace.log";
  const pid_t pid = session.program_pid();
  SpawnOptions options;
  // inject "when=1+2" makes the first matching call and every second one after it fail with EINTR
  // (1st, 3rd, 5th, ...).
  options.argv = {"/usr/bin/strace",
                  "-p",
                  std::to_string(pid),
                  "-o",
                  trace.string(),
                  "-e",
                  "trace=fsync,linkat,renameat,unlinkat",
                  "-e",
                  "inject=fsync,linkat,renameat,unlinkat:error=EINTR:when=1+2"};
  options.environment = current_environment();
  options.output_path = (session.artifacts() / "strace.out").string();
  auto strace = ChildProcess::spawn(options);
  ASSERT_TRUE(strace) << strace.error();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The line reads "TracerPid:" followed by whitespace and a pid, and scanning starts at offset
  // 10, just past the label: "TracerPid:\t0" finds nothing and gives false, while
  // "TracerPid:\t4321" finds '4' and gives true.
  auto traced = [pid] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("TracerPid:", 0) == 0)
        return line.find_first_not_of("\t 0", 10) != std::string::npos;
    }
    return false;
  };
  // Polls every 20 ms for at most 10 s; strace's own output explains a failure to attach.
  while (!traced() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(traced()) << read_file(options.output_path);
  // Released only after attaching, so every command runs under injection.
  go->store(true);

  auto report = session.wait_report("file-edges", 30s);
  // strace is stopped right after the report, before any check below can end the test.
  strace->stop();
  ASSERT_TRUE(report) << session.diagnostics();
  const Json& results = (*report)["results"];
  SCOPED_TRACE(results.dump(1));
  ASSERT_EQ(results.size(), 3u);
  for (const Json& result : results) EXPECT_EQ(result, (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(read_file(notes / "n.md"), "new");
  EXPECT_EQ(read_file(notes / "fresh.md"), "fresh");
  EXPECT_FALSE(fs::exists(notes / "tree"));
  // The calls were interrupted indeed.
  const std::string log = read_file(trace);
  // A passing result alone does not prove interruption, so the log must show both an fsync and an
  // injected error.
  EXPECT_NE(log.find("fsync("), std::string::npos) << log;
  EXPECT_NE(log.find("(INJECTED)"), std::string::npos) << log;
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

}  // namespace
}  // namespace vb::e2e
