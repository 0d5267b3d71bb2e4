/*
 * Runs the program under test in a throwaway world and collects what its pages report. A Session
 * builds a temporary HOME, an artifact folder named after the running test, and two page servers
 * that share one ReportBox. open() then starts, in order, both servers, a virtual display with its
 * X11 tools, and the program with a filtered environment and its output captured to program.log.
 * Report waits end early once the program exits or a page reports an uncaught error. The
 * destructor stops everything in reverse, ends leftover children and removes the temporary folder.
 */
#include "e2e_harness.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vb::e2e {
namespace {

namespace fs = std::filesystem;

#ifdef VB_E2E_PROGRAM
// Set by the build; when it is absent the path is empty, and start_everything refuses to start
// unless use_program() gave one.
constexpr std::string_view kProgramPath = VB_E2E_PROGRAM;
#else
constexpr std::string_view kProgramPath;
#endif

// Gives "Suite.Name" with '/' and ' ' turned into '_', so a parameterized test such as
// "Attacks/E2eGuards" with name "X/SandboxedFrame" still becomes a single folder name; outside a
// test it is "session".
std::string current_test_label() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string label = info ? std::string(info->test_suite_name()) + "." + info->name() : "session";
  for (char& c : label) {
    if (c == '/' || c == ' ') c = '_';
  }
  return label;
}

// mkdtemp rewrites the XXXXXX in place through the writable buffer; on failure the empty path
// makes start_everything fail with "cannot create a temporary folder".
fs::path make_temp_root() {
  std::string pattern = (fs::temp_directory_path() / "vb-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Entries are "NAME=value" and are matched by prefix, so "XDG_" drops every XDG variable while
// "HOME=" does not drop "HOMEDIR=".
bool drop_from_environment(std::string_view entry) {
  // The program's own view of the world is set below; proxies would swallow loopback requests.
  static constexpr std::string_view kDropped[] = {
      "DISPLAY=",     "WAYLAND_DISPLAY=", "HOME=",      "XDG_",        "DBUS_SESSION_BUS_ADDRESS=",
      "http_proxy=",  "https_proxy=",     "all_proxy=", "no_proxy=",   "HTTP_PROXY=",
      "HTTPS_PROXY=", "ALL_PROXY=",       "NO_PROXY=",  "GDK_BACKEND="};
  for (auto prefix : kDropped) {
    if (entry.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

std::string page_url(std::string_view page, std::string_view origin) {
  return std::string(origin) + "/pages/" + std::string(page);
}

// Keeps only letters, digits and "-_.~"; every other byte, including each UTF-8 byte, becomes %XX
// in upper-case hex, e.g. "a b/" gives "a%20b%2F".
std::string query_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A write that cannot open the file fails silently, with no error returned.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Members are initialized in declaration order, so temp_root_ exists before home_ is derived from
// it and reports_ exists before both servers take it; the artifact folder is emptied so it holds
// only this run's logs and screenshots.
Session::Session()
    : temp_root_(make_temp_root()),
      home_(temp_root_ / "home"),
      artifacts_(fs::path(VB_E2E_ARTIFACTS_DIR) / current_test_label()),
      reports_(std::make_shared<ReportBox>()),
      main_server_(VB_E2E_PAGES_DIR, reports_),
      other_server_(VB_E2E_PAGES_DIR, reports_) {
  become_subreaper();
  std::error_code ignored;
  fs::remove_all(artifacts_, ignored);
  fs::create_directories(artifacts_, ignored);
}

// x11_ goes before display_ because the tools were opened on that display's name.
Session::~Session() {
  if (program_) program_->stop();
  program_.reset();
  main_server_.stop();
  other_server_.stop();
  x11_.reset();
  display_.reset();
  // Helpers the program spawned and that outlived it came back to us: end them too.
  kill_remaining_children();
  if (!temp_root_.empty()) {
    // A helper may still be writing there while it dies: try again after a moment.
    std::error_code error;
    // Up to five tries, the first without delay and later ones 100 ms apart, stopping as soon as
    // the folder is gone.
    for (int attempt = 0; attempt < 5 && fs::exists(temp_root_); ++attempt) {
      if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      fs::remove_all(temp_root_, error);
    }
  }
}

// Keeps the failure text so diagnostics() can show it even if the caller drops the returned
// status.
vb::Status<> Session::open(const std::string& start_url, const std::vector<std::string>& args) {
  auto started = start_everything(start_url, args);
  if (!started) open_error_ = started.error();
  return started;
}

vb::Status<> Session::start_everything(const std::string& start_url,
                                       const std::vector<std::string>& args) {
  if (temp_root_.empty()) return vb::fail(std::string("cannot create a temporary folder"));
  // A Session runs the program once; a second open() fails here.
  if (program_) return vb::fail(std::string("the program is already running"));
  const std::string program_path =
      program_path_.empty() ? std::string(kProgramPath) : program_path_;
  if (program_path.empty()) {
    return vb::fail(std::string("the program's e2e build is not part of this build tree"));
  }
  // Must precede start() so the first request for "/" already redirects to the test's page.
  main_server_.set_start_url(start_url);
  if (auto started = main_server_.start(kPagePort); !started) return started;
  if (auto started = other_server_.start(kOtherPort); !started) return started;

  // The display comes before the program because DISPLAY must carry its name.
  auto display = VirtualDisplay::open((artifacts_ / "xvfb.log").string());
  if (!display) return vb::fail(display.error());
  display_ = std::move(*display);
  x11_ = std::make_unique<X11Tools>(display_->name());

  fs::path runtime = temp_root_ / "runtime";
  std::error_code error;
  for (const auto& dir :
       {home_, home_ / ".local/share", home_ / ".config", home_ / ".cache", runtime}) {
    fs::create_directories(dir, error);
    if (error) return vb::fail("cannot create " + dir.string() + ": " + error.message());
  }
  // XDG_RUNTIME_DIR is meant to be owner-only (0700).
  fs::permissions(runtime, fs::perms::owner_all, error);

  SpawnOptions options;
  options.argv.emplace_back(program_path);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // Inherited entries are filtered first so the values appended below are the only ones for those
  // names.
  for (auto& entry : current_environment()) {
    if (!drop_from_environment(entry)) options.environment.push_back(entry);
  }
  for (std::string entry : {
           "DISPLAY=" + display_->name(),
           "HOME=" + home_.string(),
           "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
           "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
           "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
           "XDG_RUNTIME_DIR=" + runtime.string(),
           std::string("GDK_BACKEND=x11"),
           std::string("NO_AT_BRIDGE=1"),
           std::string("no_proxy=127.0.0.1,localhost"),
       }) {
    options.environment.push_back(std::move(entry));
  }
  // program_output() and diagnostics() read this same file back.
  options.output_path = (artifacts_ / "program.log").string();
  auto program = ChildProcess::spawn(options);
  if (!program) return vb::fail(program.error());
  program_.emplace(std::move(*program));
  return vb::ok();
}

std::optional<Json> Session::wait_report(const std::string& name,
                                         std::chrono::milliseconds timeout) {
  return reports_->wait_for(name, timeout, [this] { return give_up_waiting(); });
}

bool Session::wait_report_count(const std::string& name, std::size_t count,
                                std::chrono::milliseconds timeout) {
  return reports_->wait_count(name, count, timeout, [this] { return give_up_waiting(); });
}

bool Session::give_up_waiting() {
  // Ends a wait early because no more reports can be expected once the program is gone or a page
  // has thrown.
  return !program_running() || reports_->count(kPageErrorReport) > 0;
}

bool Session::program_running() {
  return program_ && program_->running();
}

std::string Session::program_output() const {
  std::ifstream log(artifacts_ / "program.log", std::ios::binary);
  return {std::istreambuf_iterator<char>(log), {}};
}

std::string Session::diagnostics() {
  std::ostringstream out;
  if (!open_error_.empty()) out << "\n-- could not start: " << open_error_;
  out << "\n-- program: ";
  if (!program_) {
    out << "not started";
  } else if (program_running()) {
    out << "running (pid " << program_->pid() << ")";
  } else {
    // Reports status 0 when no wait status is available.
    out << describe_wait_status(program_->wait_status().value_or(0));
  }
  out << "\n-- reports:\n";
  for (const auto& report : reports_->all()) out << "   " << report.dump() << "\n";
  std::string output = program_output();
  // Only the last 4000 bytes are kept, prefixed with "...", so a failure message stays readable.
  constexpr std::size_t kTail = 4000;
  if (output.size() > kTail) output = "..." + output.substr(output.size() - kTail);
  out << "-- program output:\n" << output << "\n-- artifacts: " << artifacts_.string() << "\n";
  return out.str();
}

vb::Result<std::string> Session::screenshot(const std::string& label) {
  // Before open() there is no display to capture.
  if (!x11_) return vb::fail(std::string("no display yet"));
  std::string path = (artifacts_ / (label + ".png")).string();
  if (auto taken = x11_->screenshot(path); !taken) return vb::fail(taken.error());
  return path;
}

}  // namespace vb::e2e
