/*
 * Starts and owns the helper processes the end-to-end tests run. spawn opens the child's input and
 * output files and forks; the child then makes its own process group, asks for SIGKILL when the
 * test process dies, clears its signal mask, redirects stdin, stdout and stderr, closes every
 * other descriptor but one it may inherit, and execs. ChildProcess checks for the end with waitid
 * and WNOWAIT, so the ended leader stays a zombie and its pid still names the group until stop()
 * signals the whole group and reaps it. run_tool wraps spawn for short tools through files in a
 * temporary folder. become_subreaper and kill_remaining_children find leftover descendants through
 * /proc and kill them.
 */
#include "child_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace vb::e2e {
namespace {

// The pointers point into the strings of `items`, so they stay valid only while those strings live
// unchanged. The final nullptr ends the array as execve requires.
std::vector<char*> c_strings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

// Only async-signal-safe calls between fork and exec: the test process has threads.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, int input_fd, int output_fd,
                             int inherit_fd, pid_t parent) {
  // Making the child a group leader lets kill(-pid) reach everything it later starts.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, the death signal will never come, so the child
  // gives up with 127.
  if (getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  // The child inherits the signal mask of the thread that forked, which may block signals the
  // program needs.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The opened descriptors have O_CLOEXEC, while the dup2 copies do not, so only 0, 1 and 2
  // survive execve. stdout and stderr share one file.
  if (input_fd >= 0) dup2(input_fd, 0);
  if (output_fd >= 0) {
    dup2(output_fd, 1);
    dup2(output_fd, 2);
  }
  // With inherit_fd 7, the child clears its close-on-exec flag and closes 3–6 and 8 upward. With
  // 3, only the upper range is closed. Any value below 3 falls to closing everything from 3 up.
  if (inherit_fd >= 3) {
    int flags = fcntl(inherit_fd, F_GETFD);
    fcntl(inherit_fd, F_SETFD, flags & ~FD_CLOEXEC);
    if (inherit_fd > 3) close_range(3, static_cast<unsigned>(inherit_fd) - 1, 0);
    close_range(static_cast<unsigned>(inherit_fd) + 1, ~0U, 0);
  } else {
    close_range(3, ~0U, 0);
  }
  // Returns only if execve failed, and the child then exits with 127.
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

vb::Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
  if (options.argv.empty()) return vb::fail(std::string("no program to start"));
  // An empty path means /dev/null. An existing output file is truncated; a new one is created with
  // mode 0644.
  int output_fd = open(options.output_path.empty() ? "/dev/null" : options.output_path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output_fd < 0) {
    return vb::fail("cannot open " + options.output_path + ": " + std::strerror(errno));
  }
  int input_fd = open(options.input_path.empty() ? "/dev/null" : options.input_path.c_str(),
                      O_RDONLY | O_CLOEXEC);
  if (input_fd < 0) {
    close(output_fd);
    return vb::fail("cannot open " + options.input_path + ": " + std::strerror(errno));
  }
  auto argv = c_strings(options.argv);
  auto envp = c_strings(options.environment);
  // Recorded before fork so that the child can tell whether it has already been orphaned.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    exec_child(argv.data(), envp.data(), input_fd, output_fd, options.inherit_fd, parent);
  }
  // Saved at once, because the close calls below may change errno.
  int fork_errno = errno;
  close(output_fd);
  close(input_fd);
  if (pid < 0) return vb::fail(std::string("fork failed: ") + std::strerror(fork_errno));
  // Also from here, so that a signal to the group cannot race the child's own setpgid.
  setpgid(pid, pid);
  return ChildProcess(pid);
}

// The moved-from object gets pid -1, so its destructor's stop() does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this object owned is stopped and reaped before it takes over the other one.
    stop();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

bool ChildProcess::running() {
  if (pid_ <= 0 || status_) return false;
  // WNOWAIT keeps the zombie, so its pid (and group id) cannot be reused before stop().
  siginfo_t info{};
  // A waitid error, such as the process not being our child, also reads as not running.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  if (info.si_pid == 0) return true;
  // Rebuilds a waitpid-style status: an exit code goes into bits 8–15, a signal into the low 7
  // bits. Exit 3 becomes 768, which WEXITSTATUS reads back as 3; SIGKILL becomes 9.
  status_ = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : info.si_status & 0x7f;
  return false;
}

// Polls running() every 20 ms; it returns true at once if the process has already ended.
bool ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// SIGTERM goes only to a live leader's group. SIGKILL then always goes to the group, so members
// that outlived their leader are killed too.
void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  if (running()) {
    kill(-pid_, SIGTERM);
    wait_exit(grace);
  }
  // The leader is not reaped yet, so the group id still names our group.
  kill(-pid_, SIGKILL);
  int status = 0;
  // Retries only when a signal interrupted the wait.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A status recorded by running() is kept in preference to the one just reaped.
  if (!status_) status_ = status;
  pid_ = -1;
}

// Does nothing while the process still runs, and sends no signal, so the rest of the group lives
// on.
void ChildProcess::reap_leader_only() {
  if (pid_ <= 0 || running()) return;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// stdin and stdout go through files in a private temporary folder, which is removed at the end
// whatever the outcome.
vb::Result<ToolOutput> run_tool(const std::vector<std::string>& argv, const std::string& input,
                                std::chrono::milliseconds timeout, bool leave_group) {
  char dir_template[] = "/tmp/vb-e2e-tool-XXXXXX";
  if (!mkdtemp(dir_template)) return vb::fail(std::string("mkdtemp: ") + std::strerror(errno));
  std::string dir = dir_template;
  SpawnOptions options;
  options.argv = argv;
  options.environment = current_environment();
  options.input_path = dir + "/in";
  options.output_path = dir + "/out";
  std::ofstream(options.input_path, std::ios::binary) << input;
  auto child = ChildProcess::spawn(options);
  vb::Result<ToolOutput> result = ToolOutput{};
  if (!child) {
    result = vb::fail(child.error());
  } else if (!child->wait_exit(timeout)) {
    child->stop();
    result = vb::fail(argv[0] + " did not end within " + std::to_string(timeout.count()) + " ms");
  } else {
    // running() has recorded the status by the time wait_exit returns true.
    result->status = *child->wait_status();
    // Without this, the child's destructor at return calls stop(), and that SIGKILLs the whole
    // group.
    if (leave_group) child->reap_leader_only();
    std::ifstream out(options.output_path, std::ios::binary);
    result->output.assign(std::istreambuf_iterator<char>(out), {});
  }
  std::remove(options.input_path.c_str());
  std::remove(options.output_path.c_str());
  rmdir(dir.c_str());
  return result;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) out.emplace_back(*entry);
  return out;
}

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status));
  }
  return "ended with status " + std::to_string(status);
}

void become_subreaper() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

namespace {

// Scans /proc for processes whose parent pid is `parent`; a process that vanishes mid-scan gives
// an empty line and is skipped.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == parent) out.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return out;
}

}  // namespace

void kill_remaining_children() {
  // Killing one orphan can hand us its own children, hence the rounds.
  for (int round = 0; round < 5; ++round) {
    auto children = children_of(getpid());
    if (children.empty()) return;
    for (pid_t child : children) kill(child, SIGKILL);
    for (pid_t child : children) {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace vb::e2e
