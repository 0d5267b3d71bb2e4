// Start-up failures, seen through the real program: exit code and standard error.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

struct Outcome {
  int exit_code = -1;
  std::string err;
};

// Runs `program` with DISPLAY as given (unset when null) and collects its standard error.
Outcome run_program(const char* program, const char* display) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    unsetenv("WAYLAND_DISPLAY");
    if (display) {
      setenv("DISPLAY", display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    outcome.err.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return outcome;
}

TEST(StartupFailure, NoDisplayGivesTheBuildFailureText) {
  const Outcome outcome = run_program(VB_PROGRAM, nullptr);
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.err.rfind("erreur lors du lancement de l'application trama: ", 0), 0u)
      << outcome.err;
}

TEST(StartupFailure, ContextFailureReportsTheThreadThenTheContextLine) {
  // A display that cannot exist: the context failure must come first, before any window.
  const Outcome outcome = run_program(VB_BAD_CONTEXT_PROGRAM, ":1234");
  EXPECT_EQ(outcome.exit_code, 101);
  const std::string report =
      "thread 'generated trama context creation' panicked at src/context/app_context.cpp: "
      "called `Result::unwrap()` on an `Err` value: ";
  EXPECT_EQ(outcome.err.rfind(report, 0), 0u) << outcome.err;
  const std::string last = "the generated Trama `Context` panicked during creation\n";
  ASSERT_GE(outcome.err.size(), last.size());
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - last.size()), last) << outcome.err;
  EXPECT_EQ(outcome.err.find("erreur"), std::string::npos);
}

TEST(StartupFailure, StartupThreadFailuresNameTheStepAndTheSystemError) {
  struct Case {
    const char* program;
    std::string expected_err;
  };
  const std::string again =
      std::string(std::strerror(EAGAIN)) + " (os error " + std::to_string(EAGAIN) + ")\n";
  const std::string deadlock =
      std::string(std::strerror(EDEADLK)) + " (os error " + std::to_string(EDEADLK) + ")\n";
  const Case cases[] = {
      {VB_NO_THREAD_PROGRAM, "unable to create thread with 8MiB stack: " + again},
      {VB_NO_JOIN_PROGRAM, "failed to join on thread: " + deadlock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // A display that cannot exist: a start-up that went on would fail later with another text.
    const Outcome outcome = run_program(c.program, ":1234");
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(outcome.err, c.expected_err);
  }
}

// The address sanitizer brings its own allocator, which answers such a request itself.
#if defined(__SANITIZE_ADDRESS__)
#define VB_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VB_OWN_ALLOCATOR 1
#endif
#endif

TEST(StartupFailure, FailedAllocationNamesItsSizeAndAborts) {
#if defined(VB_OWN_ALLOCATOR)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the program's own";
#endif
  EXPECT_EXIT(
      {
        volatile std::size_t huge = std::size_t{1} << 62;
        void* block = ::operator new(huge);
        ::operator delete(block);
      },
      ::testing::KilledBySignal(SIGABRT), "memory allocation of 4611686018427387904 bytes failed");
}

// The nothrow forms answer a failed allocation with null: buffers for whole notes ask that way and
// answer the page with an error instead of stopping.
TEST(StartupFailure, NothrowAllocationsAnswerNullInsteadOfAborting) {
#if defined(VB_OWN_ALLOCATOR)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the program's own";
#endif
  volatile std::size_t huge = std::size_t{1} << 62;
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new (huge, std::align_val_t{4096}, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](huge, std::align_val_t{4096}, std::nothrow), nullptr);
  // And a block they give goes back through the matching release.
  void* block = ::operator new (64, std::align_val_t{4096}, std::nothrow);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u);
  ::operator delete (block, std::align_val_t{4096}, std::nothrow);
}

}  // namespace
