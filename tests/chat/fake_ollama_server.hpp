#pragma once
// A loopback HTTP server that plays a chat server: it answers each request with a script that
// writes raw bytes, pauses, breaks the connection or never answers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vb::chat::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  const std::string* header(std::string_view name) const;
};

class FakeConnection {
 public:
  FakeConnection(int fd, std::atomic<bool>& stopping, std::mutex& mutex,
                 std::condition_variable& cv)
      : fd_(fd), stopping_(stopping), mutex_(mutex), cv_(cv) {}
  // False once the peer has gone.
  bool send(std::string_view bytes);
  void pause_ms(int ms);
  // Waits until the server stops.
  void hold();
  // Waits, reading and dropping what comes, until the peer closes the connection (true) or the
  // server stops (false).
  bool hold_until_closed();

  // Head of a chunked 200 answer, then each segment as its own chunk, a pause between them.
  void stream(const std::vector<std::string>& segments, int pause = 15);
  // A complete answer with Content-Length.
  void respond(int status, std::string_view content_type, std::string_view body,
               std::string_view extra_headers = {});

 private:
  int fd_;
  std::atomic<bool>& stopping_;
  std::mutex& mutex_;
  std::condition_variable& cv_;
};

class FakeOllamaServer {
 public:
  using Handler = std::function<void(const ReceivedRequest&, FakeConnection&)>;

  explicit FakeOllamaServer(Handler handler);
  ~FakeOllamaServer();
  FakeOllamaServer(const FakeOllamaServer&) = delete;
  FakeOllamaServer& operator=(const FakeOllamaServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<ReceivedRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// `lines` answer lines as the server streams them, with 4 to 8 bytes of text each and no last
// "done" line.
std::string long_answer_lines(int lines);

// A loopback port that was free a moment ago and has no listener.
std::uint16_t closed_loopback_port();

}  // namespace vb::chat::testing
