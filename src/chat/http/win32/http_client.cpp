// The HTTP client on WinHTTP in its asynchronous mode: one session per client; the system reports
// each exchange's progress on its own threads, and the next body read is asked for only when the
// receiver has taken the last one. Releasing an exchange closes its handles, and it reports
// nothing after that.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

// The status and headers of the response that has arrived on `request`.
bool read_head(HINTERNET request, HttpResponseHead& head) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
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

struct Session {
  HINTERNET handle = nullptr;
  explicit Session(HINTERNET h) : handle(h) {}
  ~Session() { WinHttpCloseHandle(handle); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// One exchange. Every call on its handles is made under `mutex_`, and a handle is taken out of
// the record under it before it is closed, so no call ever uses a handle after its close (nor a
// value that a later handle reuses). What the system reports is handled in order by whichever
// thread holds the lock, one step at a time: a report that comes back inside a call waits in
// `events_` for the step that made the call.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(std::shared_ptr<Session> session, std::string body,
           std::shared_ptr<HttpReceiver> receiver)
      : session_(std::move(session)), body_(std::move(body)), receiver_(std::move(receiver)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Starts the first request; the record keeps itself alive until the system has let go of
  // every handle it made.
  void start(HttpTarget target) {
    std::vector<HINTERNET> closing;
    std::shared_ptr<Transfer> last;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      self_ = shared_from_this();
      target_ = std::move(target);
      hop_ = RequestHop{target_.wire_url, true, true};
      open_hop(closing);
      pump(closing);
      last = release_if_done();
    }
    close_all(closing);
  }

  // A target that cannot be requested: reported like any failure, without network traffic.
  void fail_unmade(HttpError error) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    finished_ = true;
    receiver_->on_failure(std::move(error));
  }

  // From the owner of the exchange, on any thread: nothing more is reported.
  void cancel() {
    std::vector<HINTERNET> closing;
    std::shared_ptr<Transfer> last;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      events_.clear();
      take_handles(closing);
      last = release_if_done();
    }
    close_all(closing);
  }

  void resume() { report(nullptr, {Event::Kind::resume, 0}); }

  static void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                 DWORD length) {
    auto* self = reinterpret_cast<Transfer*>(context);
    if (!self) return;  // the session's own handle, or one not yet given its exchange
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        return self->report(handle, {Event::Kind::sent, 0});
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        return self->report(handle, {Event::Kind::head, 0});
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        return self->report(handle, {Event::Kind::available, *static_cast<DWORD*>(info)});
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        return self->report(handle, {Event::Kind::read, length});
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        return self->report(handle, {Event::Kind::error, 0});
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        return self->handle_closed();
      default:
        return;
    }
  }

 private:
  struct Event {
    enum class Kind { sent, head, available, read, error, resume };
    Kind kind;
    DWORD size;
  };

  // `from` is the request the report is about (nothing for the owner's resume): reports of a
  // request a redirect has left behind are not this exchange's any more.
  void report(HINTERNET from, Event event) {
    std::vector<HINTERNET> closing;
    std::shared_ptr<Transfer> last;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || finished_ || (from && from != request_)) return;
      events_.push_back(event);
      pump(closing);
      last = release_if_done();
    }
    close_all(closing);
  }

  // Under the lock: handles the reports in order, unless an outer step on this thread does.
  void pump(std::vector<HINTERNET>& closing) {
    if (pumping_) return;
    pumping_ = true;
    while (!events_.empty() && !cancelled_ && !finished_) {
      const Event event = events_.front();
      events_.pop_front();
      handle(event, closing);
    }
    pumping_ = false;
  }

  void handle(const Event& event, std::vector<HINTERNET>& closing) {
    switch (event.kind) {
      case Event::Kind::sent:
        if (!WinHttpReceiveResponse(request_, nullptr)) fail_request(closing);
        return;
      case Event::Kind::head:
        return on_head(closing);
      case Event::Kind::available:
        if (event.size == 0) return end_body(closing);
        if (!WinHttpReadData(request_, buffer_.data(),
                             std::min(event.size, static_cast<DWORD>(buffer_.size())), nullptr)) {
          fail(HttpError{HttpError::Kind::body, std::nullopt}, closing);
        }
        return;
      case Event::Kind::read:
        if (event.size == 0) return end_body(closing);
        received_ += event.size;
        held_.assign(buffer_.data(), event.size);
        return offer(closing);
      case Event::Kind::resume:
        if (!held_.empty()) offer(closing);
        return;
      case Event::Kind::error:
        if (head_delivered_) return fail(HttpError{HttpError::Kind::body, std::nullopt}, closing);
        return fail_request(closing);
    }
  }

  // Hands the bytes read to the receiver; the next read is asked for only once it took them.
  void offer(std::vector<HINTERNET>& closing) {
    if (!receiver_->on_data(held_)) return;  // offered again on resume
    held_.clear();
    query(closing);
  }

  void query(std::vector<HINTERNET>& closing) {
    if (!WinHttpQueryDataAvailable(request_, nullptr)) {
      fail(HttpError{HttpError::Kind::body, std::nullopt}, closing);
    }
  }

  void on_head(std::vector<HINTERNET>& closing) {
    HttpResponseHead head;
    if (!read_head(request_, head)) return fail_request(closing);
    const RedirectDecision redirect =
        decide_redirect(hop_, head.status, head.find("location"), redirects_);
    if (redirect.kind == RedirectDecision::Kind::fail) {
      return fail(HttpError{HttpError::Kind::redirect, target_.url}, closing);
    }
    if (redirect.kind == RedirectDecision::Kind::follow) {
      ++redirects_;
      hop_ = redirect.next;
      take_handles(closing);
      return open_hop(closing);
    }
    if (const std::string* length = head.find("content-length")) {
      char* end = nullptr;
      const unsigned long long value = std::strtoull(length->c_str(), &end, 10);
      if (end != length->c_str() && *end == '\0') expected_length_ = value;
    }
    head_delivered_ = true;
    receiver_->on_head(std::move(head));
    query(closing);
  }

  void end_body(std::vector<HINTERNET>& closing) {
    // A body cut short of its announced length is a broken body, not its end.
    if (expected_length_ && received_ < *expected_length_) {
      return fail(HttpError{HttpError::Kind::body, std::nullopt}, closing);
    }
    finished_ = true;
    receiver_->on_end();
    take_handles(closing);
  }

  void fail_request(std::vector<HINTERNET>& closing) {
    fail(HttpError{HttpError::Kind::request, target_.url}, closing);
  }

  void fail(HttpError error, std::vector<HINTERNET>& closing) {
    finished_ = true;
    receiver_->on_failure(std::move(error));
    take_handles(closing);
  }

  // Makes the request of `hop_` and sends it.
  void open_hop(std::vector<HINTERNET>& closing) {
    const HttpError::Kind kind =
        redirects_ == 0 ? HttpError::Kind::builder : HttpError::Kind::redirect;
    std::wstring url = wide_of(hop_.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
      return fail(HttpError{kind, target_.url}, closing);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);

    connect_ = WinHttpConnect(session_->handle, host.c_str(), parts.nPort, 0);
    if (!connect_) return fail(HttpError{kind, target_.url}, closing);
    ++open_handles_;
    WinHttpSetOption(connect_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    request_ = WinHttpOpenRequest(connect_, hop_.with_body ? L"POST" : L"GET", path.c_str(),
                                  nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  secure ? WINHTTP_FLAG_SECURE : 0);
    if (!request_) return fail(HttpError{kind, target_.url}, closing);
    ++open_handles_;
    WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // Each call stands alone: no cookie jar carried from one answer to the next request.
    DWORD features = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    std::wstring headers = hop_.with_body ? L"Content-Type: application/json\r\n" : L"";
    headers += L"Accept: */*\r\n";
    if (target_.authorization && hop_.with_authorization) {
      headers += L"Authorization: " + wide_of(*target_.authorization) + L"\r\n";
    }
    if (!WinHttpAddRequestHeaders(request_, headers.c_str(), static_cast<DWORD>(-1L),
                                  WINHTTP_ADDREQ_FLAG_ADD)) {
      return fail(HttpError{kind, target_.url}, closing);
    }
    const auto size = static_cast<DWORD>(hop_.with_body ? body_.size() : 0);
    if (!WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            size == 0 ? WINHTTP_NO_REQUEST_DATA : body_.data(), size, size,
                            context)) {
      fail_request(closing);
    }
  }

  void take_handles(std::vector<HINTERNET>& closing) {
    if (request_) closing.push_back(request_);
    if (connect_) closing.push_back(connect_);
    request_ = nullptr;
    connect_ = nullptr;
  }

  static void close_all(const std::vector<HINTERNET>& closing) {
    for (HINTERNET handle : closing) WinHttpCloseHandle(handle);
  }

  void handle_closed() {
    std::shared_ptr<Transfer> last;
    std::lock_guard lock(mutex_);
    --open_handles_;
    last = release_if_done();
    // `last` goes after the lock: it is declared before it.
  }

  // Under the lock: once the exchange is over and the system holds none of its handles, the
  // record no longer keeps itself; the caller drops the last reference after the lock.
  std::shared_ptr<Transfer> release_if_done() {
    if (open_handles_ > 0 || (!cancelled_ && !finished_) || request_ || connect_) return nullptr;
    return std::move(self_);
  }

  std::shared_ptr<Session> session_;
  std::string body_;
  std::shared_ptr<HttpReceiver> receiver_;
  std::recursive_mutex mutex_;
  std::shared_ptr<Transfer> self_;
  HttpTarget target_;
  RequestHop hop_;
  unsigned redirects_ = 0;
  HINTERNET connect_ = nullptr;
  HINTERNET request_ = nullptr;
  int open_handles_ = 0;
  std::deque<Event> events_;
  bool pumping_ = false;
  bool cancelled_ = false;
  bool finished_ = false;
  bool head_delivered_ = false;
  std::optional<unsigned long long> expected_length_;
  unsigned long long received_ = 0;
  std::string buffer_ = std::string(kReadSize, '\0');
  std::string held_;  // read, not yet taken by the receiver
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
    auto transfer = std::make_shared<Transfer>(session_, std::move(json_body), std::move(receiver));
    // Started away from the caller, which hears of the exchange only through the receiver.
    std::thread([transfer, target = std::string(target)] {
      auto parsed = http_target_parse(target);
      if (!parsed) {
        transfer->fail_unmade(parsed.error());
        return;
      }
      transfer->start(std::move(parsed).value());
    }).detach();
    return std::make_unique<WinHttpExchange>(std::move(transfer));
  }

 private:
  std::shared_ptr<Session> session_;
};

HINTERNET open_session() {
  // No agent name: the request carries no User-Agent header. The system's proxy settings
  // where the system can find them for us, the configured default proxy otherwise.
  HINTERNET session =
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (!session) {
    session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (!session) return nullptr;
  // No time limit anywhere: the call waits as long as the server keeps the exchange open.
  WinHttpSetTimeouts(session, 0, 0, 0, 0);
  // Every handle made under the session reports to the exchange it belongs to.
  if (WinHttpSetStatusCallback(
          session, &Transfer::on_status,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    WinHttpCloseHandle(session);
    return nullptr;
  }
  return session;
}

}  // namespace

Result<HttpClientRef, HttpError> http_client_new() {
  HINTERNET session = open_session();
  if (!session) return fail(HttpError{HttpError::Kind::builder, std::nullopt});
  return HttpClientRef(std::make_shared<WinHttpClient>(std::make_shared<Session>(session)));
}

}  // namespace vb::chat
