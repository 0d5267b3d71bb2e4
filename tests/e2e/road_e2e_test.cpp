// Hostile inputs on the call road, in the real program: a command name no UTF-8 text can hold,
// a frame rewritten by document.open, 64 MiB arguments from a refused frame, and a note whose
// answer is past what a page can receive. In every row the hostile call gets its one answer, the
// program stays small and alive, and the rightful page's later calls are answered in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A field of /proc/PID/status, in MiB.
double status_mib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return -1;
}

// From here on VmHWM is the peak since now.
void reset_peak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

class E2eRoad : public ::testing::Test {
 protected:
  // Opens road.html with `row` and returns its 'row' report.
  Json open_row(const std::string& row) {
    const std::string url =
        page_url("road.html?home=" + query_escape(session_.home().string()) + "&row=" + row);
    auto opened = session_.open(url);
    EXPECT_TRUE(opened) << session_.diagnostics();
    if (!opened) return Json();
    auto report = session_.wait_report("row", 90s);
    EXPECT_TRUE(report) << session_.diagnostics();
    return report ? *report : Json();
  }

  // The rightful page's own calls after the row, answered in order; the program still runs.
  void expect_rightful_page_served() {
    auto rightful = session_.wait_report("rightful", 60s);
    ASSERT_TRUE(rightful) << session_.diagnostics();
    const Json& r = (*rightful)["r"];
    EXPECT_EQ(r["write"], answered(nullptr)) << *rightful;
    EXPECT_EQ(r["read"], answered("le bon")) << *rightful;
    EXPECT_EQ(r["exists"], answered(true)) << *rightful;
    for (const char* emit : {"emit_1", "emit_2", "emit_3"})
      EXPECT_EQ(r[emit], answered(nullptr)) << emit;
    EXPECT_EQ((*rightful)["heard"], Json::array({{{"n", 1}}, {{"n", 2}}, {{"n", 3}}}));
    EXPECT_TRUE(session_.program_running()) << session_.diagnostics();
  }

  Session session_;
};

TEST_F(E2eRoad, CommandNamesNoCommandCanHaveAreRefusedAtOnce) {
  Json row = open_row("surrogate");
  SCOPED_TRACE(row.dump().substr(0, 2000));
  // The name comes back as the page sent it, lone surrogate included.
  EXPECT_EQ(row["lone"], R"("Command path_exists\ud800 not allowed by ACL")");
  EXPECT_EQ(row["lone_is_the_name_as_sent"], true);
  const Json too_long = failed_with("the call's command name is longer than 256 bytes");
  EXPECT_EQ(row["long_name"], too_long);
  EXPECT_EQ(row["huge_name"], too_long);
  const Json& raw = row["raw"];
  EXPECT_EQ(raw["unreadable"], "0j" + Json("the call's header cannot be read").dump());
  EXPECT_EQ(raw["lone_raw"], R"(0j"Command x\udc00 not allowed by ACL")");
  EXPECT_TRUE(raw["wrong_key"].is_null()) << "a call without this run's key got an answer";
  expect_rightful_page_served();
}

TEST_F(E2eRoad, DocumentOpenMakesANewDocumentAndEndsTheOldOne) {
  Json row = open_row("open");
  SCOPED_TRACE(row.dump().substr(0, 2000));
  EXPECT_EQ(row["blank"], failed_with("Command path_exists not allowed by ACL"));
  // The rewritten child takes its parent's address, and with it the parent's grants.
  EXPECT_EQ(row["first_href"], row["href"]);
  EXPECT_EQ(row["write"], answered(nullptr));
  EXPECT_EQ(row["read"], answered("ouvert"));
  EXPECT_TRUE(row["old_listen"].value("ok", false)) << row["old_listen"];
  EXPECT_TRUE(row["new_listen"].value("ok", false)) << row["new_listen"];
  EXPECT_EQ(row["emit"], answered(nullptr));
  EXPECT_EQ(row["new_heard"], 1);
  EXPECT_EQ(row["old_heard"], 0) << "the replaced document's listener outlived it";
  EXPECT_EQ(row["second"], answered(true));
  EXPECT_EQ(read_file(session_.home() / "opened.txt"), "ouvert");
  expect_rightful_page_served();
}

// What each of the refused frame's 64 MiB calls costs the program: its peak memory, read from
// /proc/PID/status, grows by less than twice the argument, and the answer comes at once.
TEST_F(E2eRoad, LargeRefusedCallsAreRefusedBeforeTheirBodiesCross) {
  std::mutex mutex;
  std::string step;
  session_.routes().Get("/road/go", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.set_content(step, "text/plain");
  });
  ASSERT_TRUE(session_.open(
      page_url("road.html?home=" + query_escape(session_.home().string()) + "&row=large")))
      << session_.diagnostics();
  const pid_t pid = session_.program_pid();
  const std::pair<const char*, Json> steps[] = {
      {"write", failed_with("Command write_text_file not allowed by ACL")},
      {"fetch", failed_with("channel piece not found")},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& [label, answer] = steps[i];
    SCOPED_TRACE(label);
    ASSERT_TRUE(session_.wait_report_count("frame-ready", i + 1, 60s)) << session_.diagnostics();
    const double before = status_mib(pid, "VmRSS");
    reset_peak(pid);
    {
      std::lock_guard lock(mutex);
      step = label;
    }
    ASSERT_TRUE(session_.wait_report_count("frame", i + 1, 90s)) << session_.diagnostics();
    const double growth = status_mib(pid, "VmHWM") - before;
    Json frame;
    for (const Json& report : session_.reports()) {
      if (report.value("name", "") == "frame" && report.value("step", "") == label) frame = report;
    }
    EXPECT_EQ(frame["answer"], answer) << frame;
    EXPECT_LT(growth, 128.0) << "MiB";
    // Bounded loosely: before, the same calls took 25 to 44 s.
    EXPECT_LT(frame["ms"].get<double>(), 10000) << frame;
    std::printf("%s: peak growth %.0f MiB, answered in %.0f ms\n", label, growth,
                frame["ms"].get<double>());
  }
  EXPECT_FALSE(fs::exists("/tmp/road-refused"));
  expect_rightful_page_served();
}

std::set<std::string> thread_ids(pid_t pid) {
  std::set<std::string> ids;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

bool traced(pid_t pid, const std::string& tid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + tid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
  }
  return false;
}

// The run time's threads cannot make a thread for a while (strace makes clone fail with EAGAIN in
// them alone): the chat task that needs one fails, and its call still gets its answer.
TEST_F(E2eRoad, ATaskThatFailsAnswersItsCall) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  std::mutex mutex;
  std::string step;
  session_.routes().Get("/road/go", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.set_content(step, "text/plain");
  });
  session_.routes().Post("/api/chat", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"message":{"content":"salut"},"done":true})"
                    "\n",
                    "application/x-ndjson");
  });
  auto go = [&](const char* name) {
    std::lock_guard lock(mutex);
    step = name;
  };
  ASSERT_TRUE(session_.open(
      page_url("road.html?home=" + query_escape(session_.home().string()) + "&row=task")))
      << session_.diagnostics();
  const pid_t pid = session_.program_pid();
  ASSERT_TRUE(session_.wait_report_count("task-ready", 1, 30s)) << session_.diagnostics();
  const auto before = thread_ids(pid);
  go("warm");  // the run time starts its threads for this call
  ASSERT_TRUE(session_.wait_report_count("task-ready", 2, 30s)) << session_.diagnostics();
  std::string command =
      "exec strace -qq -o /dev/null -e trace=clone,clone3 "
      "-e inject=clone,clone3:error=EAGAIN";
  std::vector<std::string> workers;
  for (const auto& tid : thread_ids(pid)) {
    if (before.contains(tid)) continue;
    workers.push_back(tid);
    command += " -p " + tid;
  }
  ASSERT_FALSE(workers.empty());
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", command};
  options.environment = current_environment();
  auto strace = ChildProcess::spawn(options);
  ASSERT_TRUE(strace) << strace.error();
  const auto all_traced = [&] {
    return std::all_of(workers.begin(), workers.end(),
                       [&](const auto& t) { return traced(pid, t); });
  };
  for (int i = 0; i < 200 && !all_traced(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(all_traced());
  go("fail");
  ASSERT_TRUE(session_.wait_report_count("task-ready", 3, 40s)) << session_.diagnostics();
  strace->stop();
  go("after");
  Json row = *session_.wait_report("row", 40s);
  SCOPED_TRACE(row.dump());
  EXPECT_EQ(row["warm"].value("ok", true), false);
  EXPECT_EQ(row["failing"], failed_with("the command ended without answering"));
  EXPECT_EQ(row["after"], answered("salut"));
  expect_rightful_page_served();
}

TEST_F(E2eRoad, AnAnswerPastTheLimitIsRefusedAndTheProgramLives) {
  // 2 GiB and two bytes of text: its answer ended the program inside the engine.
  {
    fs::create_directories(session_.home());
    std::ofstream note(session_.home() / "huge.md", std::ios::binary);
    const std::string block(1 << 20, 'a');
    for (int i = 0; i < 2048; ++i)
      note.write(block.data(), static_cast<std::streamsize>(block.size()));
    note.write("aa", 2);
    ASSERT_TRUE(note.good());
  }
  Json row = open_row("note");
  fs::remove(session_.home() / "huge.md");
  EXPECT_EQ(row["note"],
            failed_with("the answer is larger than the 536870912 bytes a page can receive"))
      << row.dump().substr(0, 500);
  expect_rightful_page_served();
}

}  // namespace
}  // namespace vb::e2e
