// A long streamed answer through the whole chat road, against curl reading the same stream.
// Prints the ratio (chat with `stream` false / curl) and, with `stream` true, pieces per second
// and the bytes handed to the page.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/chat_call.hpp"
#include "fake_ollama_server.hpp"

// Declared for posix_spawnp, which hands curl this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vb::chat::testing::FakeConnection;
using vb::chat::testing::FakeOllamaServer;
using vb::chat::testing::ReceivedRequest;

// kLines sets the answer's length. kRounds is the number of alternating curl and chat rounds that
// the stream false medians are taken over.
constexpr int kLines = 20000;
constexpr int kRounds = 15;

// A WebviewTarget that only counts what the chat call hands it. Each channel_send or
// channel_send_text is one piece, and its size is added to bytes. channel_end does nothing, and
// shell() gives nullptr.
class CountingPage final : public vb::shell::WebviewTarget {
 public:
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  std::shared_ptr<vb::shell::ShellServices> shell() const override { return nullptr; }
  void channel_send(std::uint32_t, std::uint64_t, std::string json) override {
    pieces += 1;
    bytes += json.size();
  }
  void channel_send_text(std::uint32_t, std::uint64_t, std::string_view text) override {
    pieces += 1;
    bytes += text.size();
  }
  void channel_end(std::uint32_t, std::uint64_t) override {}
  // The counters are atomic because run_chat reads them after the reply, not necessarily on the
  // thread that sent the pieces.
  std::atomic<std::uint64_t> pieces{0};
  std::atomic<std::uint64_t> bytes{0};

 private:
  std::string label_ = "main";
};

// The long answer's lines plus a closing line with done true and empty content, ending the stream
// as a model would.
std::string answer_body() {
  return vb::chat::testing::long_answer_lines(kLines) +
         R"({"model":"m","message":{"role":"assistant","content":""},"done":true})"
         "\n";
}

// The result of one chat round: seconds from the server's first byte to the reply, the pieces and
// bytes the page was handed, and the size of the reply body.
struct Timed {
  double seconds = 0;
  std::uint64_t pieces = 0;
  std::uint64_t bytes = 0;
  std::size_t answer_size = 0;
};

// Builds an ollama_chat call whose onChunk names channel 1, then blocks on the promise until the
// reply arrives. The time is measured from the first byte the server sent in this round, so setup
// before the request reaches the server is left out.
Timed run_chat(const std::string& url, bool stream, std::atomic<Clock::rep>& first_byte) {
  auto page = std::make_shared<CountingPage>();
  std::promise<Clock::time_point> answered;
  std::size_t answer_size = 0;
  vb::shell::PageInvocation call;
  call.command = "ollama_chat";
  call.payload = nlohmann::json{{"url", url},
                                {"model", "m"},
                                {"messages", nlohmann::json::array()},
                                {"stream", stream},
                                {"onChunk", "__CHANNEL__:1"}};
  call.webview = page;
  // The references to answer_size and answered stay valid because run_chat waits on done.get()
  // before returning.
  call.reply = vb::shell::ReplySlot([&](vb::shell::InvokeResponse r) {
    answer_size = r.body.size();
    answered.set_value(Clock::now());
  });
  auto done = answered.get_future();
  vb::chat::ollama_chat_invoke(std::move(call));
  const Clock::time_point end = done.get();
  // Rebuilds the start time from the tick count the server handler stored.
  const Clock::time_point start{Clock::duration(first_byte.load())};
  return {std::chrono::duration<double>(end - start).count(), page->pieces, page->bytes,
          answer_size};
}

// Measures the same stream read by curl with its output discarded. The interval runs from the
// server's first byte to curl's exit, like run_chat's.
double run_curl(const std::string& url, std::atomic<Clock::rep>& first_byte) {
  // posix_spawn shares the memory until exec: a fork would leave every page of this process
  // copy-on-write, and the chat round after it would pay a fault for each page it writes.
  std::vector<std::string> args = {"curl",
                                   "-s",
                                   "-N",
                                   "-X",
                                   "POST",
                                   "-H",
                                   "Content-Type: application/json",
                                   "-d",
                                   R"({"messages":[],"model":"m","stream":true})",
                                   url,
                                   "-o",
                                   "/dev/null"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A failed spawn aborts the whole run.
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  const Clock::time_point end = Clock::now();
  const Clock::time_point start{Clock::duration(first_byte.load())};
  return std::chrono::duration<double>(end - start).count();
}

// Sorts a copy and takes the upper middle; for kRounds 15 that is index 7.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// "false" as the argument runs the `stream` false rounds only (for a profiler).
int main(int argc, char** argv) {
  const bool false_only = argc > 1 && std::string(argv[1]) == "false";
  const std::string body = answer_body();
  std::atomic<Clock::rep> first_byte{0};
  FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    // Stored just before the head goes out; each request overwrites it, so each round reads its
    // own start.
    first_byte = Clock::now().time_since_epoch().count();
    conn.send(head);
    conn.send(body);
  });
  const std::string url = server.base_url();

  std::vector<double> chat_times;
  std::vector<double> curl_times;
  std::vector<double> stream_times;
  Timed streamed;
  // Not timed.
  run_chat(url, false, first_byte);  // warm up the client's thread and the run time
  // With "false", there are 45 rounds of each and no stream true rounds. In every round curl runs
  // just before the chat, so both see the same load.
  for (int round = 0; round < (false_only ? 3 * kRounds : kRounds); ++round) {
    curl_times.push_back(run_curl(url + "/api/chat", first_byte));
    chat_times.push_back(run_chat(url, false, first_byte).seconds);
  }
  // Only the last of the three rounds' counts stay in streamed.
  for (int round = 0; round < (false_only ? 0 : 3); ++round) {
    streamed = run_chat(url, true, first_byte);
    stream_times.push_back(streamed.seconds);
  }
  const double chat = median(chat_times);
  const double curl = median(curl_times);
  // With no stream rounds, 1 keeps median away from an empty vector and the divisions below from
  // zero.
  const double with_stream = false_only ? 1 : median(stream_times);
  std::printf("answer lines: %d, body bytes: %zu\n", kLines, body.size());
  std::printf("stream false: chat %.2f ms, curl %.2f ms, ratio %.2f (limit 1.1)\n", chat * 1e3,
              curl * 1e3, chat / curl);
  std::printf("stream true: %.2f ms, %llu pieces, %.0f pieces/s, %.1f MB handed to the page\n",
              with_stream * 1e3, static_cast<unsigned long long>(streamed.pieces),
              static_cast<double>(streamed.pieces) / with_stream,
              static_cast<double>(streamed.bytes) / 1e6);
  // The exit status is 0 only when the chat is within 10% of curl.
  return chat / curl <= 1.1 ? 0 : 1;
}
