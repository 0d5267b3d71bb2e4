// The HTTP client on libcurl: one easy handle per request, all driven by one multi handle on one
// I/O thread, so any number of chats can wait on their servers without holding a worker each.

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chat/http/http_client.hpp"
#include "chat/http/http_target.hpp"
#include "chat/http/redirect_policy.hpp"

namespace vb::chat {

namespace {

class CurlTransfer;

// Owns the multi handle and the I/O thread; made on first use and kept for the life of the
// process, like the async run time.
class CurlDriver {
 public:
  static CurlDriver& shared() {
    static CurlDriver* driver = new CurlDriver();
    return *driver;
  }

  // Runs `command` on the I/O thread, soon.
  void post(std::function<void()> command) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
  }

  void start(std::shared_ptr<CurlTransfer> transfer);
  void stop(std::shared_ptr<CurlTransfer> transfer);

 private:
  CurlDriver() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { loop(); });
    thread_.detach();
  }

  void loop();
  void finish(CURL* easy, CURLcode result);

  std::mutex mutex_;
  std::vector<std::function<void()>> commands_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  // Touched on the I/O thread only.
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> active_;
};

class CurlTransfer {
 public:
  CurlTransfer(HttpTarget target, std::string body, std::shared_ptr<HttpReceiver> receiver)
      : target_(std::move(target)), body_(std::move(body)), receiver_(std::move(receiver)) {
    hop_.url = target_.wire_url;
  }

  ~CurlTransfer() {
    if (easy_) curl_easy_cleanup(easy_);
    if (headers_) curl_slist_free_all(headers_);
  }

  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // False when curl cannot make the handle.
  bool prepare() {
    easy_ = curl_easy_init();
    if (!easy_) return false;
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, by the rules every system shares (redirect_policy.hpp).
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::header_callback);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::write_callback);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    apply_hop();
    return true;
  }

  // I/O thread, with the handle out of the multi handle: makes the request a redirect asked for
  // in place of the one that ended. False when there is none.
  bool take_next_hop() {
    if (!next_hop_) return false;
    hop_ = std::move(*next_hop_);
    next_hop_.reset();
    head_ = HttpResponseHead{};
    head_complete_ = false;
    apply_hop();
    return true;
  }

  CURL* easy() const { return easy_; }
  const HttpTarget& target() const { return target_; }
  HttpReceiver& receiver() { return *receiver_; }

  // I/O thread: body data offered again after the receiver declined it.
  void resume() {
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
  }

  // I/O thread: the exchange ended with `result`.
  void finish(CURLcode result) {
    if (redirect_failed_) {
      receiver_->on_failure({HttpError::Kind::redirect, target_.url});
      return;
    }
    if (result == CURLE_OK) deliver_head();
    if (result == CURLE_OK && head_delivered_) {
      receiver_->on_end();
      return;
    }
    if (head_delivered_) {
      receiver_->on_failure({HttpError::Kind::body, std::nullopt});
      return;
    }
    HttpError error{HttpError::Kind::request, target_.url};
    if (result == CURLE_URL_MALFORMAT) error.kind = HttpError::Kind::builder;
    receiver_->on_failure(std::move(error));
  }

 private:
  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self) {
    // Nothing taken stops the transfer: a redirect goes on with another request.
    if (!static_cast<CurlTransfer*>(self)->on_header_line(std::string_view(data, size * count))) {
      return 0;
    }
    return size * count;
  }

  void apply_hop() {
    if (headers_) curl_slist_free_all(headers_);
    headers_ = nullptr;
    if (hop_.with_body) headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Accept: */*");
    if (target_.authorization && hop_.with_authorization) {
      headers_ = curl_slist_append(headers_, ("Authorization: " + *target_.authorization).c_str());
    }
    // curl's own additions that the request does not carry.
    headers_ = curl_slist_append(headers_, "Expect:");
    headers_ = curl_slist_append(headers_, "User-Agent:");
    curl_easy_setopt(easy_, CURLOPT_URL, hop_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    if (hop_.with_body) {
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    } else {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    }
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    transfer->deliver_head();
    if (!transfer->receiver_->on_data(std::string_view(data, size * count))) {
      transfer->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    return size * count;
  }

  // False when the transfer is to stop here.
  bool on_header_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response begins: an interim one or the final one.
      head_ = HttpResponseHead{};
      long code = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
      head_.status = static_cast<std::uint16_t>(code);
      head_complete_ = false;
      return true;
    }
    if (line.empty()) {
      if (head_.status < 200) return true;  // an interim answer is not the response
      const RedirectDecision redirect =
          decide_redirect(hop_, head_.status, head_.find("location"), followed_);
      if (redirect.kind == RedirectDecision::Kind::follow) {
        next_hop_ = redirect.next;
        ++followed_;
        return false;
      }
      if (redirect.kind == RedirectDecision::Kind::fail) {
        redirect_failed_ = true;
        return false;
      }
      head_complete_ = true;
      deliver_head();
      return true;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    head_.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    return true;
  }

  void deliver_head() {
    if (head_delivered_ || !head_complete_) return;
    head_delivered_ = true;
    receiver_->on_head(std::move(head_));
  }

  HttpTarget target_;
  std::string body_;
  std::shared_ptr<HttpReceiver> receiver_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  RequestHop hop_;
  std::optional<RequestHop> next_hop_;
  unsigned followed_ = 0;
  bool redirect_failed_ = false;
  HttpResponseHead head_;
  bool head_complete_ = false;
  bool head_delivered_ = false;
  bool paused_ = false;
};

void CurlDriver::start(std::shared_ptr<CurlTransfer> transfer) {
  post([this, transfer = std::move(transfer)]() mutable {
    CURL* easy = transfer->easy();
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      transfer->finish(CURLE_FAILED_INIT);
      return;
    }
    active_.emplace(easy, std::move(transfer));
  });
}

void CurlDriver::stop(std::shared_ptr<CurlTransfer> transfer) {
  // The command holds the last reference, so curl lets go of the handle on this thread.
  post([this, transfer = std::move(transfer)] {
    auto it = active_.find(transfer->easy());
    if (it == active_.end() || it->second != transfer) return;
    curl_multi_remove_handle(multi_, transfer->easy());
    active_.erase(it);
  });
}

void CurlDriver::finish(CURL* easy, CURLcode result) {
  auto it = active_.find(easy);
  if (it == active_.end()) return;
  curl_multi_remove_handle(multi_, easy);
  if (it->second->take_next_hop() && curl_multi_add_handle(multi_, easy) == CURLM_OK) return;
  std::shared_ptr<CurlTransfer> transfer = std::move(it->second);
  active_.erase(it);
  transfer->finish(result);
}

void CurlDriver::loop() {
  std::vector<std::function<void()>> commands;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      commands.swap(commands_);
    }
    for (auto& command : commands) command();
    commands.clear();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
    }
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

class CurlExchange final : public HttpExchange {
 public:
  explicit CurlExchange(std::shared_ptr<CurlTransfer> transfer) : transfer_(std::move(transfer)) {}
  ~CurlExchange() override { CurlDriver::shared().stop(std::move(transfer_)); }
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  void resume_body() override {
    CurlDriver::shared().post([transfer = transfer_] { transfer->resume(); });
  }

 private:
  // Shared with the driver; the driver's command keeps the handle alive until curl lets go.
  std::shared_ptr<CurlTransfer> transfer_;
};

// A request that never got made: its failure still comes out of the I/O thread.
class FailedExchange final : public HttpExchange {
 public:
  void resume_body() override {}
};

class CurlClient final : public HttpClient {
 public:
  std::unique_ptr<HttpExchange> post_json(std::string_view target, std::string json_body,
                                          std::shared_ptr<HttpReceiver> receiver) override {
    auto parsed = http_target_parse(target);
    if (!parsed) {
      CurlDriver::shared().post(
          [receiver, error = parsed.error()]() mutable { receiver->on_failure(std::move(error)); });
      return std::make_unique<FailedExchange>();
    }
    auto transfer =
        std::make_shared<CurlTransfer>(std::move(parsed).value(), std::move(json_body), receiver);
    if (!transfer->prepare()) {
      CurlDriver::shared().post([receiver, url = transfer->target().url]() mutable {
        receiver->on_failure({HttpError::Kind::builder, std::move(url)});
      });
      return std::make_unique<FailedExchange>();
    }
    CurlDriver::shared().start(transfer);
    return std::make_unique<CurlExchange>(std::move(transfer));
  }
};

}  // namespace

Result<HttpClientRef, HttpError> http_client_new() {
  CurlDriver::shared();
  return HttpClientRef(std::make_shared<CurlClient>());
}

}  // namespace vb::chat
