#include "page_server.hpp"

#include <sys/socket.h>

#include <chrono>

namespace vb::e2e {

PageServer::PageServer(std::string pages_dir, std::shared_ptr<ReportBox> reports)
    : pages_dir_(std::move(pages_dir)), reports_(std::move(reports)) {
  // Fresh answers every time, and idle connections closed soon so that stop() is quick.
  server_.set_default_headers({{"Cache-Control", "no-store"}});
  server_.set_keep_alive_timeout(1);
  server_.set_read_timeout(5);
  server_.set_write_timeout(5);
  // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second run bind the same
  // port and receive half of this run's connections.
  server_.set_socket_options([this](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_socket_ = sock;
  });
  server_.set_mount_point("/pages", pages_dir_);
  server_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::string target;
    {
      std::lock_guard lock(mutex_);
      target = start_url_;
    }
    if (target.empty()) {
      res.set_content("<!doctype html><title>e2e</title>", "text/html");
    } else {
      res.set_redirect(target);
    }
  });
  // Pages post as text/plain so that no preflight is needed, from any origin.
  server_.Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
    reports_->add(req.body);
    res.set_header("Access-Control-Allow-Origin", "*");
    res.status = 204;
  });
}

PageServer::~PageServer() {
  stop();
}

vb::Status<> PageServer::start(int port) {
  // A server of the previous test may still be closing: retry for a while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_.bind_to_port("127.0.0.1", port)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return vb::fail("cannot listen on 127.0.0.1:" + std::to_string(port) +
                      " (is another e2e test or server running?)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The library listens with a backlog of 5: twenty chats that connect at once would see some
  // of their connections dropped and retried a second later. Listening again raises it.
  ::listen(listen_socket_, 128);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only works on a running server: wait until it is.
  for (int i = 0; i < 500 && !server_.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return vb::ok();
}

void PageServer::stop() {
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

void PageServer::set_start_url(std::string url) {
  std::lock_guard lock(mutex_);
  start_url_ = std::move(url);
}

}  // namespace vb::e2e
