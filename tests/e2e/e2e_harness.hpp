#pragma once
// End-to-end harness: runs the real program (its e2e build, whose start page is
// http://127.0.0.1:8080/) on a virtual display against loopback test pages.
// clang-format off
//
// Writing a new case
// ------------------
// 1. Put a page in tests/e2e/pages/ that loads "/pages/e2e.js" and reports what it saw:
//
//      <script src="/pages/e2e.js"></script>
//      <script>
//        (async () => {
//          const r = await e2e.call('path_exists', {path: '/'});  // {ok:true, value} or {ok:false, error}
//          await e2e.report('exists', {result: r});                 // POST /report, JSON
//        })();
//      </script>
//
//    e2e.call goes through window.__TRAMA__.core.invoke and never hangs: without an answer it
//    settles to {timeout: true} after 5 s (a third argument gives more). e2e.param(name) reads
//    the page's query string. Uncaught errors are reported as "page-error", which also ends
//    every wait early, with the error in diagnostics().
// 2. Write the test and list its source in a vb_e2e_test(...) line of tests/e2e/CMakeLists.txt
//    (your own line, e.g. vb_e2e_test(e2e_commands_tests SOURCES commands_e2e_test.cpp)):
//
//      TEST(E2eFiles, PathExists) {
//        vb::e2e::Session session;
//        ASSERT_TRUE(session.open(vb::e2e::page_url("exists.html"))) << session.diagnostics();
//        auto report = session.wait_report("exists");          // 20 s at most
//        ASSERT_TRUE(report) << session.diagnostics();
//        EXPECT_EQ((*report)["result"], (vb::e2e::Json{{"ok", true}, {"value", true}}));
//      }
//
//    open(url, args) starts the page servers (127.0.0.1:8080 and 127.0.0.1:8081; "localhost:8080"
//    reaches the same server under another origin), a display (Xvfb unless DISPLAY is set) and
//    the program with `args` and a fresh HOME/XDG folder (session.home(), for files the test
//    prepares). "/" on 8080 redirects to `url`. The destructor stops the program, the servers,
//    the display and every process they left behind.
// 3. A fake backend (a chat server, a slow answer): add routes with session.routes() (port 8080)
//    or session.routes_8081() before open(); handlers run on server threads.
// 4. Windows and dialogs: session.x11().main_window(timeout), wait_window(title_regex, timeout,
//    predicate), press_keys(window, "Return"), type_text, click, clipboard(); screenshot(label)
//    saves tests/e2e/artifacts/<test>/<label>.png in the build tree (program.log is there too),
//    and x11().pixel(png, x, y) reads a colour back.
// Every wait is bounded; the tests share the ports, so CTest runs them one at a time
// (RESOURCE_LOCK e2e_port_8080) with a 120 s limit each.
// clang-format on

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "child_process.hpp"
#include "page_server.hpp"
#include "report_box.hpp"
#include "virtual_display.hpp"
#include "x11_tools.hpp"

namespace vb::e2e {

inline constexpr int kPagePort = 8080;
inline constexpr int kOtherPort = 8081;
inline constexpr std::string_view kLoopbackOrigin = "http://127.0.0.1:8080";
inline constexpr std::string_view kLocalhostOrigin = "http://localhost:8080";
inline constexpr std::string_view kOtherPortOrigin = "http://127.0.0.1:8081";
inline constexpr auto kReportTimeout = std::chrono::seconds(20);
// What e2e.js reports for an uncaught error or rejection on a page.
inline constexpr const char* kPageErrorReport = "page-error";

// What e2e.call settles to: a call's answer, or its failure text.
inline Json answered(const Json& value) {
  return Json{{"ok", true}, {"value", value}};
}
inline Json failed_with(const std::string& text) {
  return Json{{"ok", false}, {"error", text}};
}

// origin + "/pages/" + page, e.g. page_url("probe.html?name=x").
std::string page_url(std::string_view page, std::string_view origin = kLoopbackOrigin);
// Percent-encodes a query value.
std::string query_escape(std::string_view text);

// A file's bytes, "" when it cannot be read; and a file written whole, its folders made first.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

class Session {
 public:
  // Artifacts go under a folder named after the running GoogleTest test.
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs another build of the program than the e2e one (call before open()).
  void use_program(std::string path) { program_path_ = std::move(path); }

  httplib::Server& routes() { return main_server_.routes(); }
  httplib::Server& routes_8081() { return other_server_.routes(); }

  // Starts servers, display and program; the program's start page leads to `start_url`.
  // On failure the reason is also part of diagnostics().
  vb::Status<> open(const std::string& start_url, const std::vector<std::string>& args = {});

  // The first report named `name`; nothing after `timeout`, when the program has ended or when
  // a page reported an uncaught error ("page-error").
  std::optional<Json> wait_report(const std::string& name,
                                  std::chrono::milliseconds timeout = kReportTimeout);
  // True once `count` reports named `name` have arrived (same bounds as wait_report).
  bool wait_report_count(const std::string& name, std::size_t count,
                         std::chrono::milliseconds timeout = kReportTimeout);
  std::size_t report_count(const std::string& name) const { return reports_->count(name); }
  std::vector<Json> reports() const { return reports_->all(); }

  bool program_running();
  // The program's process id (for /proc/<pid>/status), -1 before open().
  pid_t program_pid() const { return program_ ? program_->pid() : -1; }
  // What the program wrote to stdout/stderr so far.
  std::string program_output() const;
  // Reports, program state and output, for failure messages.
  std::string diagnostics();

  X11Tools& x11() { return *x11_; }
  // Saves a screenshot as artifacts/<test>/<label>.png and returns its path.
  vb::Result<std::string> screenshot(const std::string& label);

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& artifacts() const { return artifacts_; }

 private:
  std::filesystem::path temp_root_;
  std::filesystem::path home_;
  std::filesystem::path artifacts_;
  std::shared_ptr<ReportBox> reports_;
  PageServer main_server_;
  PageServer other_server_;
  std::optional<VirtualDisplay> display_;
  std::unique_ptr<X11Tools> x11_;
  std::optional<ChildProcess> program_;
  std::string open_error_;
  std::string program_path_;

  bool give_up_waiting();
  vb::Status<> start_everything(const std::string& start_url, const std::vector<std::string>& args);
};

}  // namespace vb::e2e
