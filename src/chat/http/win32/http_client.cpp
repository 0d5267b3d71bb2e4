// The HTTP client on WinHTTP: one session per client and one thread per exchange, which makes
// the blocking calls and reports to the receiver. Releasing an exchange closes its request
// handle, which ends a pending call, and the thread reports nothing after that.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "chat/http/http_client.hpp"
#include "chat/http/http_target.hpp"
#include "chat/http/redirect_policy.hpp"
#include "text/code_point.hpp"

namespace vb::chat {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

std::wstring wide_of(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), needed);
  return out;
}

// Header bytes come back widened one byte to one unit; narrowed again they are the bytes the
// server sent. Anything wider is written as UTF-8.
std::string narrow_header_text(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t unit : text) {
    const auto u = static_cast<std::uint32_t>(unit);
    if (u < 0x100) {
      out.push_back(static_cast<char>(u));
    } else {
      text::append_code_point(out, static_cast<char32_t>(u));
    }
  }
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The status line first, then one header a line; the status line is not a header.
std::vector<HttpHeader> headers_of(std::string_view raw) {
  std::vector<HttpHeader> headers;
  bool first = true;
  while (!raw.empty()) {
    const auto end = raw.find("\r\n");
    std::string_view line = raw.substr(0, end);
    raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 2);
    if (first) {
      first = false;
      continue;
    }
    const auto colon = line.find(':');
    if (line.empty() || colon == std::string_view::npos) continue;
    headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
  }
  return headers;
}

struct Session {
  HINTERNET handle = nullptr;
  explicit Session(HINTERNET h) : handle(h) {}
  ~Session() { WinHttpCloseHandle(handle); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

class Transfer {
 public:
  Transfer(std::shared_ptr<Session> session, std::string target, std::string body,
           std::shared_ptr<HttpReceiver> receiver)
      : session_(std::move(session)),
        target_text_(std::move(target)),
        body_(std::move(body)),
        receiver_(std::move(receiver)) {}

  ~Transfer() { close_handles(); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // On the exchange's own thread, start to end.
  void run() {
    auto parsed = http_target_parse(target_text_);
    if (!parsed) return report_failure(parsed.error());
    target_ = std::move(parsed).value();
    RequestHop hop{target_.wire_url, true, true};
    HttpResponseHead head;
    for (unsigned redirects = 0;; ++redirects) {
      if (!open(hop)) {
        return report_failure(
            {redirects == 0 ? HttpError::Kind::builder : HttpError::Kind::redirect, target_.url});
      }
      const HINTERNET request = current_request();
      if (!request) return;
      const auto size = static_cast<DWORD>(hop.with_body ? body_.size() : 0);
      if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              size == 0 ? WINHTTP_NO_REQUEST_DATA : body_.data(), size, size, 0) ||
          !WinHttpReceiveResponse(request, nullptr)) {
        return report_failure({HttpError::Kind::request, target_.url});
      }
      head = HttpResponseHead{};
      if (!read_head(request, head)) {
        return report_failure({HttpError::Kind::request, target_.url});
      }
      const RedirectDecision redirect =
          decide_redirect(hop, head.status, head.find("location"), redirects);
      if (redirect.kind == RedirectDecision::Kind::hand_back) break;
      if (redirect.kind == RedirectDecision::Kind::fail) {
        return report_failure({HttpError::Kind::redirect, target_.url});
      }
      hop = redirect.next;
      std::lock_guard lock(mutex_);
      close_handles();
    }
    std::optional<unsigned long long> expected_length;
    if (const std::string* length = head.find("content-length")) {
      char* end = nullptr;
      const unsigned long long value = std::strtoull(length->c_str(), &end, 10);
      if (end != length->c_str() && *end == '\0') expected_length = value;
    }
    const HINTERNET request = current_request();
    if (!request) return;
    if (!deliver([&] { receiver_->on_head(std::move(head)); })) return;
    read_body(request, expected_length);
  }

  // From the owner of the exchange, on any thread.
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    close_handles();
    wake_.notify_all();
  }

  void resume() {
    std::lock_guard lock(mutex_);
    resume_ = true;
    wake_.notify_all();
  }

 private:
  bool open(const RequestHop& hop) {
    std::wstring url = wide_of(hop.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    std::lock_guard lock(mutex_);
    if (cancelled_) return true;
    connect_ = WinHttpConnect(session_->handle, host.c_str(), parts.nPort, 0);
    if (!connect_) return false;
    request_ = WinHttpOpenRequest(connect_, hop.with_body ? L"POST" : L"GET", path.c_str(), nullptr,
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request_) return false;
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // Each call stands alone: no cookie jar carried from one answer to the next request.
    DWORD features = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    std::wstring headers = hop.with_body ? L"Content-Type: application/json\r\n" : L"";
    headers += L"Accept: */*\r\n";
    if (target_.authorization && hop.with_authorization) {
      headers += L"Authorization: " + wide_of(*target_.authorization) + L"\r\n";
    }
    return WinHttpAddRequestHeaders(request_, headers.c_str(), static_cast<DWORD>(-1L),
                                    WINHTTP_ADDREQ_FLAG_ADD) != FALSE;
  }

  HINTERNET current_request() {
    std::lock_guard lock(mutex_);
    return cancelled_ ? nullptr : request_;
  }

  bool read_head(HINTERNET request, HttpResponseHead& head) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return false;
    }
    head.status = static_cast<std::uint16_t>(status);
    size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return false;
    }
    raw.resize(size / sizeof(wchar_t));
    // A head cut off by a closed connection can come back as if complete, without its blank
    // line: that is a failed exchange, not a response.
    if (!std::wstring_view(raw).ends_with(L"\r\n\r\n")) return false;
    head.headers = headers_of(narrow_header_text(raw));
    return true;
  }

  void read_body(HINTERNET request, std::optional<unsigned long long> expected_length) {
    std::string buffer(kReadSize, '\0');
    unsigned long long received = 0;
    for (;;) {
      if (!current_request()) return;
      // What has arrived, and no more: each piece goes on as the server sent it.
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) {
        report_failure({HttpError::Kind::body, std::nullopt});
        return;
      }
      const DWORD wanted =
          available == 0 ? 1 : std::min(available, static_cast<DWORD>(buffer.size()));
      DWORD got = 0;
      if (!WinHttpReadData(request, buffer.data(), wanted, &got)) {
        report_failure({HttpError::Kind::body, std::nullopt});
        return;
      }
      if (got == 0) {
        // A body cut short of its announced length is a broken body, not its end.
        if (expected_length && received < *expected_length) {
          report_failure({HttpError::Kind::body, std::nullopt});
        } else {
          deliver([&] { receiver_->on_end(); });
        }
        return;
      }
      received += got;
      if (!offer(std::string_view(buffer.data(), got))) return;
    }
  }

  // Offers the bytes until the receiver takes them; false once the exchange is released.
  bool offer(std::string_view bytes) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (cancelled_) return false;
        resume_ = false;
      }
      if (receiver_->on_data(bytes)) return true;
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return resume_ || cancelled_; });
      if (cancelled_) return false;
    }
  }

  template <typename Report>
  bool deliver(Report report) {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return false;
    }
    report();
    return true;
  }

  void report_failure(HttpError error) {
    deliver([&] { receiver_->on_failure(std::move(error)); });
  }

  void close_handles() {
    if (request_) WinHttpCloseHandle(request_);
    if (connect_) WinHttpCloseHandle(connect_);
    request_ = nullptr;
    connect_ = nullptr;
  }

  std::shared_ptr<Session> session_;
  std::string target_text_;
  HttpTarget target_;
  std::string body_;
  std::shared_ptr<HttpReceiver> receiver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;
  bool resume_ = false;
  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
};

class WinHttpExchange final : public HttpExchange {
 public:
  explicit WinHttpExchange(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
  ~WinHttpExchange() override { transfer_->cancel(); }
  WinHttpExchange(const WinHttpExchange&) = delete;
  WinHttpExchange& operator=(const WinHttpExchange&) = delete;

  void resume_body() override { transfer_->resume(); }

 private:
  std::shared_ptr<Transfer> transfer_;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(std::shared_ptr<Session> session) : session_(std::move(session)) {}

  std::unique_ptr<HttpExchange> post_json(std::string_view target, std::string json_body,
                                          std::shared_ptr<HttpReceiver> receiver) override {
    auto transfer = std::make_shared<Transfer>(session_, std::string(target), std::move(json_body),
                                               std::move(receiver));
    std::thread([transfer] { transfer->run(); }).detach();
    return std::make_unique<WinHttpExchange>(std::move(transfer));
  }

 private:
  std::shared_ptr<Session> session_;
};

HINTERNET open_session() {
  // No agent name: the request carries no User-Agent header. The system's proxy settings
  // where the system can find them for us, the configured default proxy otherwise.
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) {
    session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session) return nullptr;
  // No time limit anywhere: the call waits as long as the server keeps the exchange open.
  WinHttpSetTimeouts(session, 0, 0, 0, 0);
  return session;
}

}  // namespace

Result<HttpClientRef, HttpError> http_client_new() {
  HINTERNET session = open_session();
  if (!session) return fail(HttpError{HttpError::Kind::builder, std::nullopt});
  return HttpClientRef(std::make_shared<WinHttpClient>(std::make_shared<Session>(session)));
}

}  // namespace vb::chat
