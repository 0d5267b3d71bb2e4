#pragma once
// The command probe run as a process of its own, so a test chooses its arguments, its executable
// name and what runs it (prlimit, setpriv, strace), or can kill it halfway.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command_harness.hpp"

extern char** environ;

namespace vb::commands::testing {

inline const std::string kProbe = VB_BINARY_DIR "/tests/commands/command_probe";

// True when `program` is on the PATH.
inline bool have_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    if (::access((folders.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Runs `argv` (looked up on the PATH) in `cwd` (none: this one) with this process's environment
// and `extra_env` (which wins); what it printed on its standard output.
inline std::string run_printing(const std::vector<std::string>& argv_texts,
                                const std::vector<std::string>& extra_env = {},
                                const std::string& cwd = {}) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<std::string> env_texts;
  auto overridden = [&](const std::string& entry) {
    for (const auto& e : extra_env) {
      if (entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e; ++e) {
    if (!overridden(*e)) env_texts.emplace_back(*e);
  }
  env_texts.insert(env_texts.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> env;
  for (auto& e : env_texts) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> copies = argv_texts;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string printed;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) {
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  if (spawned != 0) return "spawn failed";
  int status = 0;
  ::waitpid(pid, &status, 0);
  return printed;
}

// The probe's answer to `command` with `args` ("ok BODY" or "err BODY"), a `content` of
// `content_bytes` bytes added when not 0, run behind `runner` (a program and its arguments).
inline std::string probe_answer(const std::vector<std::string>& runner, const std::string& command,
                                const Json& args, std::size_t content_bytes = 0) {
  std::vector<std::string> argv = runner;
  argv.push_back(kProbe);
  std::vector<std::string> env = {"VB_PROBE_COMMAND=" + command, "VB_PROBE_ARGS=" + args.dump()};
  if (content_bytes > 0) env.push_back("VB_PROBE_CONTENT_BYTES=" + std::to_string(content_bytes));
  if (!runner.empty() && runner.front() == "strace") {
    // The leak check of a sanitizer build cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "detect_leaks=0");
  }
  return run_printing(argv, env);
}

}  // namespace vb::commands::testing
