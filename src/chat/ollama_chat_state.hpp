#pragma once
// One chat run as a resumable state: the POST, then either the refused answer's text or the
// answer stream. It waits on the HTTP client between steps; between them its values live here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "chat/answer_stream.hpp"
#include "chat/chat_messages.hpp"
#include "chat/chat_request.hpp"
#include "chat/http/http_client.hpp"
#include "shell/page_channel.hpp"

namespace vb::chat {

struct ChatArgs {
  std::string url;
  std::string model;
  std::vector<ChatMsg> messages;
  bool stream = false;
  vb::shell::PageChannelRef channel;
};

using ChatResult = Result<std::string>;
using HttpClientFactory = std::function<Result<HttpClientRef, HttpError>()>;

// What the HTTP client reported, as the run consumes it.
struct HttpEvent {
  enum class Kind { head, data, end, failure };
  Kind kind = Kind::end;
  HttpResponseHead head;
  std::string data;
  HttpError error;
  std::optional<ChunkLines> lines;  // of `data`, when the receiving thread read them already
};

// Body data as a batch takes it: the bytes, and the lines read from them ahead when there are
// any (moved from).
struct BodyChunk {
  std::string_view bytes;
  ChunkLines* lines = nullptr;
};

class OllamaChatState {
 public:
  enum class Step {
    not_started,
    awaiting_send,
    awaiting_error_text,
    awaiting_chunk,
    finished,
    poisoned
  };

  explicit OllamaChatState(ChatArgs args);
  // Releases whatever the step holds (the page channel's end marker goes out) and answers nothing.
  ~OllamaChatState();
  OllamaChatState(const OllamaChatState&) = delete;
  OllamaChatState& operator=(const OllamaChatState&) = delete;

  // The first step: makes the client and posts. The result when the run ended without waiting.
  std::optional<ChatResult> start(const HttpClientFactory& make_client,
                                  std::shared_ptr<HttpReceiver> receiver);
  // One event of the exchange; the result once the run has ended and released everything.
  std::optional<ChatResult> on_event(HttpEvent event);
  // Body data events that came in a row, handled as one batch; the same as one on_event each.
  std::optional<ChatResult> on_body_chunks(std::span<const BodyChunk> chunks);
  // The receiver declined body data and has room again.
  void resume_body();
  // A step failed: drop everything, never run again.
  void poison();

  Step step() const { return step_; }

 private:
  ChatResult end_with(ChatResult result);
  ChatResult end_refused(std::string body_text);
  std::optional<ChatResult> on_head(HttpResponseHead head);
  std::optional<ChatResult> handle_chunks(std::span<const BodyChunk> chunks, bool body_ended);
  void release_held();

  Step step_ = Step::not_started;
  // In order of creation; released in reverse.
  std::optional<std::string> url_;
  std::optional<std::string> model_;
  std::optional<std::vector<ChatMsg>> messages_;
  bool stream_ = false;
  vb::shell::PageChannelRef channel_;
  HttpClientRef client_;
  std::optional<ChatRequestBody> body_;
  std::optional<std::string> endpoint_;
  std::unique_ptr<HttpExchange> pending_send_;
  std::uint16_t refused_status_ = 0;
  struct BodyTextRead {
    std::unique_ptr<HttpExchange> exchange;
    HttpResponseHead head;
    std::string bytes;
  };
  std::optional<BodyTextRead> body_read_;
  std::unique_ptr<HttpExchange> response_;
  std::optional<LineSplitter> line_buffer_;
  std::optional<std::string> full_text_;
  std::size_t answer_size_ = 0;  // of the answer `full_text_` makes, as the page receives it
};

}  // namespace vb::chat
