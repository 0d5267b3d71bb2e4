// bench_startup: process start to the page's load event, for the program and for a minimal
// WebKitGTK window on the same page, alternating in one run; then resident memory of each
// process tree after load. Needs a display (Xvfb).

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 18089;
constexpr int kRounds = 7;

// Shared between the server thread, whose /loaded handler sets the flag and notifies, and measure,
// which clears it before each spawn and then waits on it.
std::mutex mutex;
std::condition_variable loaded_signal;
bool loaded = false;

constexpr const char* kPage =
    "<!doctype html><html><head><title>startup</title></head><body><h1>startup</h1><script>"
    "addEventListener('load', () => fetch('/loaded', {method: 'POST'}));"
    "</script></body></html>";

// Forks and execs argv[0] by path, since execv does no PATH search. Child and parent both put the
// child in its own process group, so the group exists before kill(-pid) needs it, whichever side
// runs first. 127 is the child's exit status when exec fails.
pid_t spawn(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

// Reads the VmRSS line of /proc/<pid>/status, in KiB; stol skips the spaces and stops at the unit.
// A process that is gone, or has no such line, counts as 0.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The process and every descendant (the engine's web and network processes).
long tree_rss_kib(pid_t root) {
  long total = 0;
  // Walks the /proc children lists depth-first, so a process forked by a child is also summed.
  std::vector<pid_t> frontier{root};
  while (!frontier.empty()) {
    const pid_t pid = frontier.back();
    frontier.pop_back();
    total += rss_kib(pid);
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (pid_t child; children >> child;) frontier.push_back(child);
  }
  return total;
}

struct Sample {
  double ms;
  long rss;
};

Sample measure(const std::vector<std::string>& argv) {
  {
    std::lock_guard lock(mutex);
    loaded = false;
  }
  const auto start = Clock::now();
  const pid_t pid = spawn(argv);
  std::unique_lock lock(mutex);
  // The predicate covers a POST that arrived before the wait began, and spurious wakeups. The
  // result is false after 30 seconds.
  const bool ok = loaded_signal.wait_for(lock, std::chrono::seconds(30), [] { return loaded; });
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  lock.unlock();
  usleep(300 * 1000);  // let the load settle before reading memory
  const long rss = tree_rss_kib(pid);
  // The negative pid signals the whole group set up in spawn, engine helper processes included.
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  usleep(200 * 1000);
  // -1 marks a page that never loaded; memory is still reported.
  return {ok ? ms : -1, rss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Needs a non-empty vector; with kRounds of 7 this is index 3, the middle of the sorted values.
  return v[v.size() / 2];
}

}  // namespace

int main() {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kPage, "text/html");
  });
  server.Post("/loaded", [](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      loaded = true;
    }
    loaded_signal.notify_all();
    res.set_content("", "text/plain");
  });
  // listen blocks, so it runs on its own thread; the loop below waits until the server accepts
  // before the first process starts.
  std::thread serving([&] { server.listen("127.0.0.1", kPort); });
  while (!server.is_running()) usleep(1000);

  const std::string page = "http://127.0.0.1:" + std::to_string(kPort) + "/";
  std::vector<double> program_ms, minimal_ms, program_rss, minimal_rss;
  measure({VB_MINIMAL, page});  // warm the caches once for both
  for (int round = 0; round < kRounds; ++round) {
    // Rounds alternate the two so drift on the machine falls on both. The program takes no page
    // argument because its build opens this same address.
    const Sample p = measure({VB_PROGRAM});
    const Sample m = measure({VB_MINIMAL, page});
    if (p.ms < 0 || m.ms < 0) {
      std::fprintf(stderr, "a page never loaded (program %.0f, minimal %.0f)\n", p.ms, m.ms);
      server.stop();
      serving.join();
      return 1;
    }
    program_ms.push_back(p.ms);
    minimal_ms.push_back(m.ms);
    program_rss.push_back(static_cast<double>(p.rss));
    minimal_rss.push_back(static_cast<double>(m.rss));
  }
  const double pm = median(program_ms), mm = median(minimal_ms);
  std::printf(
      "start to load event, median of %d: program %.1f ms, minimal web view %.1f ms, "
      "ratio %.3f (goal <= 1.2)\n",
      kRounds, pm, mm, pm / mm);
  std::printf(
      "resident memory after load (process tree): program %.1f MiB, minimal %.1f MiB, "
      "ratio %.3f\n",
      median(program_rss) / 1024, median(minimal_rss) / 1024,
      median(program_rss) / median(minimal_rss));
  server.stop();
  serving.join();
  return 0;
}
