// The answer line reader on the lines of a long answer, against the general JSON reader
// (nlohmann::json::parse) on the same lines in the same run. Prints both times and the ratio
// (reader / general reader): the smaller, the more the single-pass reader pays.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/answer_line_scan.hpp"
#include "fake_ollama_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 20000;
constexpr int kRounds = 41;

template <class F>
double seconds_of(const F& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string_view> split_lines(std::string_view body) {
  std::vector<std::string_view> lines;
  while (!body.empty()) {
    const std::size_t cut = body.find('\n');
    lines.push_back(body.substr(0, cut));
    body.remove_prefix(cut == std::string_view::npos ? body.size() : cut + 1);
  }
  return lines;
}

// The long answer's lines with pieces a model writes in code and prose: new lines, quotes, tabs,
// accented letters and an emoji as escapes.
std::string escaped_answer_lines() {
  const char* const pieces[] = {R"(\n)", R"(\"quoted\")", R"(caf\u00e9)", R"(\t}\n\n)",
                                R"(\ud83d\ude00 ok)"};
  std::string body;
  for (int i = 0; i < kLines; ++i) {
    body += R"({"model":"m","created_at":"2024-01-01T00:00:00Z","message":{"role":"assistant",)"
            R"("content":")";
    body += pieces[i % 5];
    body += "\"},\"done\":false}\n";
  }
  return body;
}

void row(const char* name, const std::string& body) {
  const std::vector<std::string_view> lines = split_lines(body);
  std::size_t kept = 0;
  const auto read = [&] {
    for (const std::string_view line : lines) {
      const auto scanned = vb::chat::scan_answer_line(line);
      kept += scanned.valid + scanned.content.size();
    }
  };
  const auto parse = [&] {
    for (const std::string_view line : lines) {
      const auto value = nlohmann::json::parse(line, nullptr, false);
      kept += !value.is_discarded();
    }
  };
  // Both in each round, the best of many: the machine is shared, and a slow spell then slows
  // both alike rather than one.
  double reader = 1e9;
  double general = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    reader = std::min(reader, seconds_of(read));
    general = std::min(general, seconds_of(parse));
  }
  std::printf(
      "%s: %zu lines, reader %.3f ms (%.1f ns a line), nlohmann::json::parse %.3f ms, "
      "ratio %.3f\n",
      name, lines.size(), reader * 1e3, reader * 1e9 / static_cast<double>(lines.size()),
      general * 1e3, reader / general);
  if (kept == 0) std::printf("nothing read\n");
}

}  // namespace

int main() {
  row("plain lines", vb::chat::testing::long_answer_lines(kLines));
  row("lines with escapes", escaped_answer_lines());
  return 0;
}
