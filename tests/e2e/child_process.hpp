#pragma once
// A child process the harness owns: started in a process group of its own, stopped (group and
// all) when the owner goes away, and killed by the kernel if the test process dies first.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vb::e2e {

struct SpawnOptions {
  std::vector<std::string> argv;         // argv[0] is the executable's path
  std::vector<std::string> environment;  // "NAME=value" entries; the whole environment
  std::string input_path;                // stdin comes from here ("" = /dev/null)
  std::string output_path;               // stdout and stderr go here ("" = /dev/null)
  int inherit_fd = -1;                   // one extra descriptor left open in the child
};

class ChildProcess {
 public:
  static vb::Result<ChildProcess> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // True while the process has not ended (reaps it when it has).
  bool running();
  // The wait status once the process has ended.
  std::optional<int> wait_status() const { return status_; }
  // Waits up to `timeout` for the process to end on its own.
  bool wait_exit(std::chrono::milliseconds timeout);
  // SIGTERM to the group, then SIGKILL after `grace`; reaps the process.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1500));
  // After the process has ended: reaps it but leaves the rest of its group alone (a tool that
  // forks a server of its own, such as xsel holding a selection).
  void reap_leader_only();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// This process's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// "exited with 3", "killed by signal 9", ...
std::string describe_wait_status(int status);

struct ToolOutput {
  int status = 0;      // wait status
  std::string output;  // stdout and stderr
};
// Runs a short-lived tool to its end with `input` on stdin; killed after `timeout`.
vb::Result<ToolOutput> run_tool(const std::vector<std::string>& argv, const std::string& input,
                                std::chrono::milliseconds timeout, bool leave_group = false);

// Makes orphaned descendants come back to this process instead of init, so that
// kill_remaining_children can find the helpers a program started and left behind.
void become_subreaper();
// Kills and reaps every remaining child of this process, re-parented orphans included.
void kill_remaining_children();

}  // namespace vb::e2e
