// ollama_chat against broken and hostile chat servers, in the real program: a chat ends with its
// page, and nothing a server sends makes the program or the web process grow without bound or
// keeps the window from answering.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "chat/answer_stream.hpp"
#include "e2e_harness.hpp"
#include "fake_ollama_server.hpp"
#include "shell/answer_limit.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;
using chat::testing::FakeConnection;
using chat::testing::FakeOllamaServer;
using chat::testing::ReceivedRequest;

// A number from /proc/PID/status ("Threads", "VmRSS", "VmHWM"; kB for the sizes); -1 without it.
long proc_status(pid_t pid, const std::string& key) {
  // Reads the file line by line and returns the number after the first line that starts with
  // "KEY:". std::stol skips the blanks and stops at " kB", so "VmRSS:   123456 kB" gives 123456.
  // If the process has gone, the file does not open, the loop never runs, and the result is -1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Counts the entries of /proc/PID/fd. The error_code form does not throw: if the folder cannot be
// opened the iterator is already at its end, so a process that has gone gives 0.
long open_descriptors(pid_t pid) {
  std::error_code ec;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

// The program's web process: the descendant whose command line names it.
pid_t web_process_of(pid_t program) {
  // First maps every pid in /proc to its parent pid. Then it walks up the parents of each process
  // whose command line holds the name, until it reaches pid 1 or a pid it has not seen. A process
  // that vanished while the map was built gets -1 as its parent, and the walk stops there.
  // std::map is ordered, so the lowest matching pid wins.
  std::map<pid_t, pid_t> parent;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    // Skips entries such as "self" that are not pids.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    parent[pid] = static_cast<pid_t>(proc_status(pid, "PPid"));
  }
  for (const auto& [pid, ppid] : parent) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), {});
    if (text.find("WebKitWebProcess") == std::string::npos) continue;
    for (pid_t up = ppid; up > 1 && parent.count(up); up = parent[up]) {
      if (up == program) return pid;
    }
  }
  return -1;
}

// Pages wait at GET /gate?name=NAME until the test (or `ready`) lets them through.
class Gates {
 public:
  // Registers the handler on the session's routes, and the handler captures `this`. Each request
  // blocks for at most 30 s until its name has been opened or `ready` accepts it. After a timeout
  // it answers the same "go", so no page is held longer than that.
  explicit Gates(Session& session) {
    session.routes().Get("/gate", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.get_param_value("name");
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 30s, [&] { return open_.count(name) || (ready && ready(name)); });
      res.set_content("go", "text/plain");
    });
  }
  void open(const std::string& name) {
    {
      std::lock_guard lock(mutex_);
      // map::insert leaves an existing key alone, so opening a name twice changes nothing; once
      // opened, a name stays open.
      open_.insert({name, true});
    }
    changed_.notify_all();
  }
  // Something `ready` reads has changed. Taken under the lock, so that no gate misses it
  // between its test and its wait.
  void poke() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }
  // Lets a gate through when `ready(name)` says so (tested under the lock, at each poke).
  void set_ready(std::function<bool(const std::string&)> f) {
    {
      std::lock_guard lock(mutex_);
      // `ready` is swapped under the same mutex the handler holds while it calls it, so a gate
      // never sees a half-assigned function. The handler tests for an empty function, so nullptr
      // turns the predicate off.
      ready = std::move(f);
    }
    changed_.notify_all();
  }

 private:
  std::function<bool(const std::string&)> ready;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Only the presence of a key is consulted; a name lets every later request for it through.
  std::map<std::string, bool> open_;
};

// Two NDJSON lines, each ending in a newline: one piece "oui", then the end marker.
std::string quick_answer() {
  return R"({"message":{"role":"assistant","content":"oui"},"done":false})"
         "\n"
         R"({"done":true})"
         "\n";
}

std::string faults_page(const FakeOllamaServer& server, const std::string& query) {
  return page_url("chat_faults.html?url=" + query_escape(server.base_url()) + "&" + query);
}

// Lowers the soft descriptor limit for the test. The local Restore object puts back the saved
// limits when the test body leaves, including through an ASSERT's early return.
TEST(E2eChatFaults, ChatsEndWithTheirPageAndLeaveNothingOpen) {
  // The usual soft limit: a thousand chats that outlived their pages would exhaust it.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit limited = saved;
  // The soft limit may not exceed the hard one, so it is clamped to rlim_max.
  limited.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limited);
  struct Restore {
    rlimit saved;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &saved); }
  } restore{saved};

  // 20 rounds of 50 silent chats makes 1,000 held connections in all, as checked after the "after"
  // report.
  constexpr int kRounds = 20;
  constexpr int kChats = 50;
  std::atomic<int> silent_seen{0};
  std::atomic<int> silent_open{0};
  Session session;
  Gates gates(session);
  // Requests whose body mentions "silent" are held open until the client closes them, and
  // silent_open counts those still open. Every other request gets the quick two-line answer.
  FakeOllamaServer server([&](const ReceivedRequest& request, FakeConnection& conn) {
    if (request.body.find("\"silent\"") == std::string::npos) {
      conn.respond(200, "application/x-ndjson", quick_answer());
      return;
    }
    ++silent_open;
    ++silent_seen;
    // silent_seen is read by the `ready` predicate, so the gates must test it again.
    gates.poke();
    conn.hold_until_closed();
    --silent_open;
  });
  gates.set_ready([&](const std::string& name) {
    // A gate named "roundN" opens once 50×N silent requests have arrived. For example, "round3"
    // waits for 150, so no round's page goes on before the earlier rounds' chats are all in
    // flight.
    return name.rfind("round", 0) == 0 && silent_seen >= kChats * std::stoi(name.substr(5));
  });
  // The page reads this file at the end, and the "still" report must give back exactly this text.
  const std::filesystem::path note = session.home() / "note.md";
  write_file(note, "# encore là");
  ASSERT_TRUE(session.open(faults_page(server, "step=warm&rounds=" + std::to_string(kRounds) +
                                                   "&file=" + query_escape(note.string()))))
      << session.diagnostics();
  auto warm = session.wait_report("warm");
  ASSERT_TRUE(warm) << session.diagnostics();
  EXPECT_EQ((*warm)["answer"], (Json{{"ok", true}, {"value", "oui"}}));
  const pid_t pid = session.program_pid();
  // Lets the program settle after the warm chat before its descriptors and threads are sampled as
  // the baseline.
  std::this_thread::sleep_for(300ms);
  const long fds_before = open_descriptors(pid);
  const long threads_before = proc_status(pid, "Threads");
  // Opening "warm" lets the page go on to its rounds.
  gates.open("warm");

  ASSERT_TRUE(session.wait_report("after", 90s)) << session.diagnostics();
  EXPECT_EQ(silent_seen.load(), kRounds * kChats) << "every round's chats were in flight";
  // The last round's chats end with its page; each is closed within a second.
  for (int i = 0; i < 100 && silent_open > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(silent_open.load(), 0) << "connections outlived their pages";
  std::this_thread::sleep_for(300ms);
  // A few come and go with the engine's own work; each round's chats alone would add fifty.
  const long fds_after = open_descriptors(pid);
  const long threads_after = proc_status(pid, "Threads");
  // Small allowances over the baseline: 10 descriptors and 4 threads.
  EXPECT_LE(fds_after, fds_before + 10) << "before: " << fds_before;
  EXPECT_LE(threads_after, threads_before + 4) << "before: " << threads_before;
  std::printf("descriptors %ld -> %ld, threads %ld -> %ld\n", fds_before, fds_after, threads_before,
              threads_after);

  // After the checks, the same window must still chat and read a file.
  gates.open("after");
  auto still = session.wait_report("still");
  ASSERT_TRUE(still) << session.diagnostics();
  EXPECT_EQ((*still)["answer"], (Json{{"ok", true}, {"value", "oui"}}));
  EXPECT_EQ((*still)["read"], (Json{{"ok", true}, {"value", "# encore là"}}));
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

// What one hostile server does, and what the page must get.
struct FaultCase {
  // Used both as the printed parameter and as the generated test name, so it must be a valid test
  // name.
  std::string label;
  std::string query;  // model and stream
  // Writes a raw HTTP response on the connection; the test then holds the connection until the
  // client closes it.
  std::function<void(FakeConnection&)> serve;
  // The exact "answer" the page must report.
  Json answer;
  // Most the server may send before the client stops reading, in bytes.
  std::uint64_t read_at_most = 0;
  // What the program may hold of the answer on the way, in bytes.
  std::uint64_t holds = 0;
};

// GoogleTest prints a parameter with this, so a failure names the case instead of dumping its
// bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.label;
}

// 1 << 20 is 1,048,576.
constexpr std::uint64_t kMiB = 1 << 20;
const std::string kReadFailure = "Lecture du flux Ollama : ";

// Sends `block` until the peer stops reading or `total` bytes are out; gives what went out.
std::uint64_t send_until(FakeConnection& conn, const std::string& block, std::uint64_t total) {
  std::uint64_t sent = 0;
  while (sent < total && conn.send(block)) sent += block.size();
  return sent;
}

// The serve functions in kFaults capture nothing, so they report their count here; each
// parameterized test clears it first.
std::atomic<std::uint64_t> g_sent{0};

// The error expected when one line passes chat::kAnswerLineLimit, built from that same constant.
const Json kLineTooLong = {{"ok", false},
                           {"error", kReadFailure + "answer line longer than " +
                                         std::to_string(chat::kAnswerLineLimit) + " bytes"}};

const FaultCase kFaults[] = {
    {"ALineThatNeverEnds", "model=m&stream=true",
     [](FakeConnection& conn) {
       // No Content-Length and never a newline, so the body is one line that keeps growing, up to
       // 4 GiB.
       conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n\r\n");
       g_sent = send_until(conn, std::string(64 * 1024, 'x'), std::uint64_t{4} << 30);
     },
     kLineTooLong, 64 * kMiB},
    {"A200MegabyteLine", "model=m&stream=false",
     [](FakeConnection& conn) {
       const std::uint64_t size = 200 * kMiB;
       conn.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size + 26) +
                 "\r\n\r\n{\"message\":{\"content\":\"");
       // A single line inside a bounded body, sent in 64 KiB blocks. The client must stop before
       // reading 64 MiB of it.
       g_sent = send_until(conn, std::string(64 * 1024, 'x'), size);
       conn.send("\"}}\n");
     },
     kLineTooLong, 64 * kMiB},
    {"ARefusedBodyThatNeverEnds", "model=m&stream=true",
     [](FakeConnection& conn) {
       // A refused status with a text body that never ends. The block is built from whole é
       // characters so that no block splits one.
       conn.send("HTTP/1.1 500 Oops\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n");
       std::string block;
       while (block.size() < 64 * 1024) block += "é";
       g_sent = send_until(conn, block, std::uint64_t{4} << 30);
     },
     [] {
       // Only the start of the refused body is quoted: 200 é characters. The expected reason is
       // the standard one for 500 and not the "Oops" the server sent.
       std::string excerpt;
       for (int i = 0; i < 200; ++i) excerpt += "é";
       return Json{{"ok", false}, {"error", "Ollama 500 Internal Server Error : " + excerpt}};
     }(),
     64 * kMiB},
    {"ACompressedBodyNobodyAskedFor", "model=m&stream=true",
     [](FakeConnection& conn) {
       // The length is given explicitly because the literal holds a NUL byte, which would
       // otherwise end the std::string at that byte.
       conn.respond(200, "application/x-ndjson", std::string("\x1f\x8b\x08\x00junk\n", 9),
                    "Content-Encoding: gzip\r\n");
     },
     Json{{"ok", false},
          {"error",
           kReadFailure +
               "answer body with Content-Encoding gzip, which the request did not ask for"}},
     kMiB},
    {"AnAnswerBeyondWhatAPageCanReceive", "model=m&stream=false",
     [](FakeConnection& conn) {
       // Repeats one complete 4 MiB line until kAnswerLimit + 64 MiB have gone out. The client
       // must refuse once the answer passes kAnswerLimit, and the case allows the program to hold
       // up to one and a half times that limit.
       conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n\r\n");
       const std::string line =
           "{\"message\":{\"content\":\"" + std::string(4 * kMiB, 'y') + "\"}}\n";
       g_sent = send_until(conn, line, vb::shell::kAnswerLimit + 64 * kMiB);
     },
     Json{{"ok", false}, {"error", kReadFailure + vb::shell::answer_limit_text()}},
     vb::shell::kAnswerLimit + 64 * kMiB, vb::shell::kAnswerLimit * 3 / 2},
};

// Opens the fault page and lets its chat start once the program's memory has been sampled.
struct FaultRun {
  Session session;
  // Built from `session` above it; members are initialized in declaration order.
  Gates gates{session};
  // VmRSS in kB, sampled just before the chat starts; -1 until then.
  long rss_before_kib = -1;

  vb::Status<> start(const FakeOllamaServer& server, const std::string& query) {
    std::atomic<bool> waiting{false};
    // The predicate only notes that the page has reached its "start" gate and keeps it closed, so
    // memory can be sampled while the page waits.
    gates.set_ready([&](const std::string& name) {
      if (name == "start") waiting = true;
      return false;
    });
    if (auto opened = session.open(faults_page(server, "step=fault&" + query)); !opened) {
      return opened;
    }
    // Waits up to 1000 × 20 ms, about 20 s, for the page to reach its gate.
    for (int i = 0; i < 1000 && !waiting; ++i) std::this_thread::sleep_for(20ms);
    // The predicate captures the local `waiting` by reference, so it is cleared before this
    // function returns.
    gates.set_ready(nullptr);
    if (!waiting) return vb::fail(std::string("the page never came to its gate"));
    std::this_thread::sleep_for(200ms);
    rss_before_kib = proc_status(session.program_pid(), "VmRSS");
    gates.open("start");
    return vb::ok();
  }
  // How far the program's resident memory rose above what it had before the chat, in MiB.
  long growth_mib() const {
    // The peak resident size (VmHWM) minus the baseline, in kB, divided down to MiB. A peak of
    // 300,000 kB over 100,000 kB gives 195.
    return (proc_status(session.program_pid(), "VmHWM") - rss_before_kib) / 1024;
  }
  long web_peak_mib() const {
    // The peak resident size of the web process found under the program, in MiB.
    return proc_status(web_process_of(session.program_pid()), "VmHWM") / 1024;
  }
};

class E2eChatServerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(E2eChatServerFaults, EndWithTheirTextInBoundedMemory) {
  const FaultCase& c = GetParam();
  // The counter is global and shared by every case, so each run starts it from zero.
  g_sent = 0;
  std::atomic<bool> closed{false};
  FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) {
    c.serve(conn);
    // Holds the connection after the fault and records whether the client closed it.
    closed = conn.hold_until_closed();
  });
  FaultRun run;
  ASSERT_TRUE(run.start(server, c.query)) << run.session.diagnostics();
  auto report = run.session.wait_report("fault", 110s);
  ASSERT_TRUE(report) << run.session.diagnostics();
  EXPECT_EQ((*report)["answer"], c.answer);
  // The failure must come before any piece reaches the page, and the page gets its end at index 0.
  EXPECT_EQ((*report)["seen"]["pieces"], 0) << *report;
  EXPECT_EQ((*report)["seen"]["end"], (Json{{"end", true}, {"index", 0}})) << *report;
  EXPECT_LE(g_sent.load(), c.read_at_most) << "read on after the failure";
  // Polls for about two seconds, 100 × 20 ms.
  for (int i = 0; i < 100 && !closed; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(closed) << "the connection is closed within a second";
  // Only the answer it refuses is held (as it grows); every other case holds next to nothing.
  const long held_mib = static_cast<long>(c.holds / kMiB);
  // Allows 256 MiB over the baseline, plus what the case may hold. For the oversized answer, that
  // is kAnswerLimit × 3/2 converted to MiB.
  EXPECT_LT(run.growth_mib(), 256 + held_mib) << "the program's growth";
  EXPECT_LT(run.web_peak_mib(), 1024) << "the web process";
  EXPECT_TRUE(run.session.program_running()) << run.session.diagnostics();
}

TEST(E2eChatFaults, TenMillionTinyLinesReachThePageInOrderWhileTheWindowAnswers) {
  constexpr std::uint64_t kLines = 10'000'000;
  // Each block holds 26 × 100 = 2,600 lines. All lines have the same size, since each carries a
  // single letter.
  constexpr std::uint64_t kCycles = 100;  // lines i carries the letter i % 26
  std::string block;
  for (std::uint64_t i = 0; i < 26 * kCycles; ++i) {
    block += std::string(R"({"message":{"content":")") + static_cast<char>('a' + i % 26) + "\"}}\n";
  }
  const std::uint64_t per_block = 26 * kCycles;
  // Dividing the block by its line count gives the exact size of one line, so the Content-Length
  // is kLines × line_size.
  const std::uint64_t line_size = block.size() / per_block;
  FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) {
    conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
              std::to_string(kLines * line_size) + "\r\n\r\n");
    std::uint64_t sent = 0;
    while (sent + per_block <= kLines && conn.send(block)) sent += per_block;
    conn.send(std::string_view(block).substr(0, (kLines - sent) * line_size));
    conn.hold_until_closed();
  });
  FaultRun run;
  ASSERT_TRUE(run.start(server, "model=m&stream=true&letters=1")) << run.session.diagnostics();
  auto report = run.session.wait_report("fault", 115s);
  ASSERT_TRUE(report) << run.session.diagnostics();
  // Each piece is one character, so the answer's length equals the number of lines.
  EXPECT_EQ((*report)["answer"], (Json{{"ok", true}, {"length", kLines}}));
  const Json& seen = (*report)["seen"];
  EXPECT_EQ(seen["pieces"], kLines);
  EXPECT_EQ(seen["out_of_order"], 0);
  EXPECT_EQ(seen["last_full_length"], kLines);
  EXPECT_EQ(seen["end"], (Json{{"end", true}, {"index", kLines}}));
  const Json& sync = (*report)["sync"];
  // Every window command the page made during the stream got an answer, and none took as long as a
  // second.
  EXPECT_EQ(sync["answers"], sync["calls"]) << sync;
  EXPECT_LT(sync["slowest_ms"].get<double>(), 1000) << sync;
  EXPECT_LT(run.growth_mib(), 256) << "the program's growth";
  EXPECT_LT(run.web_peak_mib(), 1024) << "the web process";
  std::printf("program growth %ld MiB, web process peak %ld MiB, slowest command %.0f ms\n",
              run.growth_mib(), run.web_peak_mib(), sync["slowest_ms"].get<double>());
}

TEST(E2eChatFaults, AFloodingDocumentHoldsBackOnlyItsOwnChat) {
  // 2,002,000 = 770 × 2,600, so the Content-Length of 770 blocks matches exactly what the loop
  // sends.
  constexpr std::uint64_t kFlood = 2'002'000;  // whole blocks of 2,600 lines
  std::string block;
  for (std::uint64_t i = 0; i < 26 * 100; ++i) {
    block += std::string(R"({"message":{"content":")") + static_cast<char>('a' + i % 26) + "\"}}\n";
  }
  const std::uint64_t per_block = 26 * 100;
  FakeOllamaServer server([&](const ReceivedRequest& request, FakeConnection& conn) {
    // The trickle chat sends 20 short pieces 30 ms apart, about 600 ms in all, on its own
    // connection alongside the flood.
    if (request.body.find("\"trickle\"") != std::string::npos) {
      conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n\r\n");
      for (int i = 0; i < 20; ++i) {
        conn.send(R"({"message":{"content":"t)" + std::to_string(i) + "\"}}\n");
        conn.pause_ms(30);
      }
      return;
    }
    conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
              std::to_string(kFlood / per_block * block.size()) + "\r\n\r\n");
    for (std::uint64_t sent = 0; sent < kFlood && conn.send(block);) sent += per_block;
    conn.hold_until_closed();
  });
  Session session;
  ASSERT_TRUE(session.open(faults_page(server, "step=pair"))) << session.diagnostics();
  auto trickle = session.wait_report("trickle", 60s);
  ASSERT_TRUE(trickle) << session.diagnostics();
  Json tokens = Json::array();
  std::string whole;
  for (int i = 0; i < 20; ++i) {
    tokens.push_back("t" + std::to_string(i));
    whole += "t" + std::to_string(i);
  }
  EXPECT_EQ((*trickle)["tokens"], tokens) << "the child's own pieces, all and in order";
  EXPECT_EQ((*trickle)["answer"], (Json{{"ok", true}, {"value", whole}}));
  auto flood = session.wait_report("flood", 110s);
  ASSERT_TRUE(flood) << session.diagnostics();
  EXPECT_EQ((*flood)["answer"], (Json{{"ok", true}, {"length", kFlood}}));
  EXPECT_EQ((*flood)["seen"], (Json{{"pieces", kFlood}, {"wrong", 0}}))
      << "the flooded document got its own pieces only, all and in order";
  // Compares the times at which the page recorded each report.
  EXPECT_LT((*trickle)["at"].get<double>(), (*flood)["at"].get<double>())
      << "the slow chat was not held behind the flood";
}

// The generator names each instance after its label.
INSTANTIATE_TEST_SUITE_P(Faults, E2eChatServerFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           return param.param.label;
                         });

}  // namespace
}  // namespace vb::e2e
