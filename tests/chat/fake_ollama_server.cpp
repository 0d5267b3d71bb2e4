/*
 * Runs an HTTP server for tests on a kernel-chosen loopback port. The constructor binds and
 * listens, then starts an acceptor thread. The acceptor gives each connection its own serve
 * thread, which reads one request, records it in requests_, and passes a FakeConnection to the
 * handler. The handler answers with a chunked stream, a sized response or a hold until shutdown.
 * mutex_ guards requests_, open_fds_ and threads_, and with cv_ and stopping_ lets the destructor
 * wake every blocked handler before joining the threads. Under Winsock, small shims give the calls
 * their POSIX names.
 */
#include "fake_ollama_server.hpp"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vb::chat::testing {

namespace {

#if defined(_WIN32)
// Winsock's names for the calls below; its handles fit the int the server keeps them in.
using ssize_t = int;
// Winsock raises no SIGPIPE, so the flag can be zero. On POSIX it makes a send to a closed peer
// return an error instead of killing the test process.
constexpr int MSG_NOSIGNAL = 0;
constexpr int SHUT_RDWR = SD_BOTH;
using socklen_t = int;
int poll(pollfd* fds, unsigned long count, int timeout) {
  return ::WSAPoll(fds, count, timeout);
}
int close(int fd) {
  return ::closesocket(static_cast<SOCKET>(fd));
}
struct Winsock {
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
};
// The function-local static runs WSAStartup only once, on the first call, and C++ makes that
// initialisation thread-safe.
void ensure_sockets() {
  static Winsock winsock;
}
int open_socket() {
  return static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
}
int accept_on(int fd) {
  const SOCKET s = ::accept(static_cast<SOCKET>(fd), nullptr, nullptr);
  // INVALID_SOCKET becomes -1, so accept_loop's fd < 0 test works on both platforms.
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
// Winsock's setsockopt takes the option value as const char*.
const char* option(const int* value) {
  return reinterpret_cast<const char*>(value);
}
#else
void ensure_sockets() {}
int open_socket() {
  return ::socket(AF_INET, SOCK_STREAM, 0);
}
int accept_on(int fd) {
  return ::accept(fd, nullptr, nullptr);
}
const int* option(const int* value) {
  return value;
}
#endif

// Lowers only ASCII A–Z, independent of locale, which is enough for header names.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return out;
}

// Reads one request head and its Content-Length body; false on a closed connection.
bool read_request(int fd, ReceivedRequest& out) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  // Reads until the blank line ending the head. Extra bytes read in the same recv stay in data and
  // become the start of the body.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string_view head(data.data(), head_end);
  // For "POST /api/chat HTTP/1.1" the two spaces give method POST and target /api/chat.
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.find(' ', sp1 + 1);
  out.method = std::string(request_line.substr(0, sp1));
  out.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  // Each pass starts two bytes past the previous CRLF. The last header has no CRLF inside head, so
  // it runs to the end and ends the loop. Lines without a colon are skipped.
  while (line_end != std::string_view::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // Names are stored lowercased and duplicates are kept in order, so header() finds the first
    // one by its lowercase name.
    out.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
    if (out.headers.back().first == "content-length")
      content_length = std::stoul(std::string(value));
  }
  out.body = data.substr(head_end + 4);
  // Body bytes beyond what the head delivered are read until Content-Length is met. If the header
  // is absent, the length is zero.
  while (out.body.size() < content_length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Linear search that returns the first match. The pointer is valid only while this request and its
// headers live.
const std::string* ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool FakeConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may write only part of the data, so the loop advances past what went out. A closed peer
    // or an error returns false.
    const ssize_t n = ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool FakeConnection::hold_until_closed() {
  char buf[512];
  while (!stopping_) {
    pollfd p{static_cast<decltype(pollfd::fd)>(fd_), POLLIN, 0};
    // The 20 ms timeout lets the loop see stopping_ soon after the destructor sets it. It returns
    // true when the peer closes or errors, false when the server stops first, and discards any
    // data read.
    if (poll(&p, 1, 20) < 0) return true;
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

void FakeConnection::pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FakeConnection::hold() {
  std::unique_lock lock(mutex_);
  // stopping_ is set under mutex_ before cv_.notify_all, so the wake-up cannot be lost between the
  // predicate check and the wait.
  cv_.wait(lock, [&] { return stopping_.load(); });
}

void FakeConnection::stream(const std::vector<std::string>& segments, int pause) {
  send(
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n");
  char size[32];
  for (const auto& segment : segments) {
    if (segment.empty()) continue;  // an empty chunk would end the body
    // For example, a 26-byte segment is framed as "1a\r\n", the bytes, then "\r\n". The optional
    // pause makes the client see chunks arrive separately.
    std::snprintf(size, sizeof size, "%zx\r\n", segment.size());
    send(size);
    send(segment);
    send("\r\n");
    if (pause > 0) pause_ms(pause);
  }
  // The zero-size chunk ends the chunked body.
  send("0\r\n\r\n");
}

void FakeConnection::respond(int status, std::string_view content_type, std::string_view body,
                             std::string_view extra_headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n";
  if (!content_type.empty()) head.append("Content-Type: ").append(content_type).append("\r\n");
  // extra_headers is inserted verbatim, so each line in it must already end with CRLF.
  head.append(extra_headers);
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  send(head);
  send(body);
}

FakeOllamaServer::FakeOllamaServer(Handler handler) : handler_(std::move(handler)) {
  ensure_sockets();
  listen_fd_ = open_socket();
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, option(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel pick a free port, which getsockname then reads back into port_.
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 128);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The acceptor starts last, after port_ and listen_fd_ are set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeOllamaServer::~FakeOllamaServer() {
  {
    // Under the lock, so no serve thread can close or remove an fd while it is shut down. The
    // shutdown wakes recv calls in read_request and hold_until_closed.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor is joined before listen_fd_ is closed, so it never polls a closed descriptor.
  // After the join threads_ no longer grows, so joining the serve threads is race-free.
  acceptor_.join();
  close(listen_fd_);
  for (auto& t : threads_) t.join();
}

std::vector<ReceivedRequest> FakeOllamaServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can read it while serve threads keep appending.
  return requests_;
}

void FakeOllamaServer::accept_loop() {
  for (;;) {
    pollfd p{static_cast<decltype(pollfd::fd)>(listen_fd_), POLLIN, 0};
    // The 50 ms poll bounds how long shutdown waits for this thread.
    if (poll(&p, 1, 50) < 0 || stopping_) return;
    if (!(p.revents & POLLIN)) continue;
    const int fd = accept_on(listen_fd_);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, option(&one), sizeof one);
    std::lock_guard lock(mutex_);
    // Checked again under the lock, because the destructor may have done its shutdown pass after
    // poll returned. A connection added now would never be shut down.
    if (stopping_) {
      close(fd);
      return;
    }
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeOllamaServer::serve(int fd) {
  ReceivedRequest request;
  if (read_request(fd, request)) {
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before the handler runs, so tests see it even while the handler
      // holds.
      requests_.push_back(request);
    }
    FakeConnection connection(fd, stopping_, mutex_, cv_);
    handler_(request, connection);
  }
  // Closing and removing the fd under mutex_ keeps the destructor from shutting down an fd number
  // that is being closed or reused.
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  close(fd);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
}

std::string long_answer_lines(int lines) {
  std::string body;
  for (int i = 0; i < lines; ++i) {
    // Line i carries 4 + i % 5 copies of letter i % 26. For example, i = 0 gives "aaaa" and i = 6
    // gives "ggggg". Every line has done false.
    const std::string text(static_cast<std::size_t>(4 + i % 5), static_cast<char>('a' + i % 26));
    body += R"({"model":"m","created_at":"2024-01-01T00:00:00Z","message":{"role":"assistant",)"
            R"("content":")" +
            text + "\"},\"done\":false}\n";
  }
  return body;
}

std::uint16_t closed_loopback_port() {
  ensure_sockets();
  const int fd = open_socket();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // nobody listens there now
  return ntohs(addr.sin_port);
}

}  // namespace vb::chat::testing
