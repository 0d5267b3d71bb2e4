#pragma once
// A loopback HTTP server for test pages: "/" sends the browser to the page of the current test,
// "/pages/..." serves tests/e2e/pages/, "POST /report" hands a page's result to a ReportBox.

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.hpp"
#include "report_box.hpp"

namespace vb::e2e {

class PageServer {
 public:
  PageServer(std::string pages_dir, std::shared_ptr<ReportBox> reports);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Routes of a test's own (a fake chat server, a slow answer, ...). Add them before start().
  httplib::Server& routes() { return server_; }

  // Binds 127.0.0.1:`port` and serves on a thread of its own until stop().
  vb::Status<> start(int port);
  void stop();

  // Where "/" sends the browser; "" serves a blank page.
  void set_start_url(std::string url);

 private:
  std::string pages_dir_;
  std::shared_ptr<ReportBox> reports_;
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::string start_url_;
  socket_t listen_socket_ = INVALID_SOCKET;
};

}  // namespace vb::e2e
