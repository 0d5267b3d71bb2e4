// The Windows program under the system: it runs the start-up sequence and, having no web-view
// backend, stops where the application is built.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

struct Outcome {
  DWORD exit_code = 0;
  std::string err;
};

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the build paths are ASCII
}

// Starts `program` with its standard error on a pipe and waits for it (at most a minute).
Outcome run_program(const std::string& program) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = write_end;
  start.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::wstring line = L"\"" + widen(program) + L"\"";
  Outcome outcome;
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &process);
  CloseHandle(write_end);
  EXPECT_TRUE(started) << GetLastError();
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      outcome.err.append(buffer, got);
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &outcome.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read_end);
  return outcome;
}

TEST(WindowsProgram, StopsWhereTheApplicationIsBuiltWithExitCode101) {
  const Outcome outcome = run_program(VB_PROGRAM_PATH);
  EXPECT_EQ(outcome.exit_code, 101u);
  // The C runtime writes text mode: its line ends in CR LF.
  EXPECT_EQ(outcome.err,
            "erreur lors du lancement de l'application trama: this build has no web-view backend "
            "to show the window with\r\n");
}

TEST(WindowsProgram, BuildsTheContextOnTheStartupThreadBeforeTheApplication) {
  // A context that cannot be built: its thread reports, and no application is tried.
  const Outcome outcome = run_program(VB_BAD_CONTEXT_PROGRAM_PATH);
  EXPECT_EQ(outcome.exit_code, 101u);
  const std::string report =
      "thread 'generated trama context creation' panicked at src/context/app_context.cpp: ";
  EXPECT_EQ(outcome.err.rfind(report, 0), 0u) << outcome.err;
  const std::string last = "the generated Trama `Context` panicked during creation\r\n";
  ASSERT_GE(outcome.err.size(), last.size());
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - last.size()), last) << outcome.err;
  EXPECT_EQ(outcome.err.find("erreur"), std::string::npos);
}

}  // namespace
