#include "chat/ollama_chat_state.hpp"

#include <deque>
#include <functional>

#include "chat/http/content_coding.hpp"
#include "chat/refused_response.hpp"
#include "shell/answer_limit.hpp"
#include "text/json_string.hpp"

namespace vb::chat {

namespace {

// "<ok><kind>" and the quotes around the answer's JSON string.
constexpr std::size_t kAnswerFrame = 4;

std::string read_failure_text(std::string_view cause) {
  return "Lecture du flux Ollama : " + std::string(cause);
}

}  // namespace

OllamaChatState::OllamaChatState(ChatArgs args)
    : url_(std::move(args.url)),
      model_(std::move(args.model)),
      messages_(std::move(args.messages)),
      stream_(args.stream),
      channel_(std::move(args.channel)) {}

OllamaChatState::~OllamaChatState() {
  if (step_ == Step::not_started) {
    // Nothing was built yet: the arguments go in the order they were read.
    url_.reset();
    model_.reset();
    messages_.reset();
    channel_.reset();
    return;
  }
  release_held();
}

void OllamaChatState::release_held() {
  full_text_.reset();
  line_buffer_.reset();
  response_.reset();
  body_read_.reset();
  pending_send_.reset();
  endpoint_.reset();
  body_.reset();
  client_.reset();
  channel_.reset();  // sends the end marker
  messages_.reset();
  model_.reset();
  url_.reset();
}

void OllamaChatState::poison() {
  release_held();
  step_ = Step::poisoned;
}

ChatResult OllamaChatState::end_with(ChatResult result) {
  release_held();
  step_ = Step::finished;
  return result;
}

std::optional<ChatResult> OllamaChatState::start(const HttpClientFactory& make_client,
                                                 std::shared_ptr<HttpReceiver> receiver) {
  auto client = make_client();
  if (!client) {
    step_ = Step::awaiting_send;  // releases in the run's order from here on
    return end_with(fail(http_error_text(client.error())));
  }
  client_ = std::move(client).value();
  body_ = ChatRequestBody{*messages_, *model_};
  endpoint_ = chat_endpoint(*url_);
  step_ = Step::awaiting_send;
  pending_send_ =
      client_->post_json(*endpoint_, chat_request_body_text(*body_), std::move(receiver));
  return std::nullopt;
}

std::optional<ChatResult> OllamaChatState::on_head(HttpResponseHead head) {
  std::unique_ptr<HttpExchange> exchange = std::move(pending_send_);
  // The request asks for no coding: a coded body would be read as junk, so it is not read.
  const std::optional<std::string> coding = unrequested_content_coding(head);
  if (static_cast<std::uint16_t>(head.status - 200) < 100) {
    response_ = std::move(exchange);
    line_buffer_.emplace();
    full_text_.emplace();
    answer_size_ = kAnswerFrame;
    step_ = Step::awaiting_chunk;
    if (coding) {
      return end_with(fail(read_failure_text("answer body with Content-Encoding " + *coding +
                                             ", which the request did not ask for")));
    }
  } else {
    refused_status_ = head.status;
    body_read_ = BodyTextRead{std::move(exchange), std::move(head), {}};
    step_ = Step::awaiting_error_text;
    // The status is the news: the coded text would only be junk after it.
    if (coding) return end_refused(std::string());
  }
  return std::nullopt;
}

ChatResult OllamaChatState::end_refused(std::string body_text) {
  body_read_.reset();
  std::string failure = refused_failure_text(refused_status_, body_text);
  return end_with(fail(std::move(failure)));
}

std::optional<ChatResult> OllamaChatState::on_body_chunks(
    std::span<const std::string_view> chunks) {
  if (step_ == Step::awaiting_chunk) return handle_chunks(chunks, false);
  for (const std::string_view chunk : chunks) {
    auto ended = on_event(HttpEvent{HttpEvent::Kind::data, {}, std::string(chunk), {}});
    if (ended) return ended;
  }
  return std::nullopt;
}

std::optional<ChatResult> OllamaChatState::handle_chunks(std::span<const std::string_view> chunks,
                                                         bool body_ended) {
  // Lines are cut in order; most lie in the chunks themselves, the others are kept here. The
  // lines before one that is too long are still handled.
  std::vector<std::string_view> lines;
  std::deque<std::string> kept;
  bool too_long = false;
  for (const std::string_view chunk : chunks) {
    line_buffer_->push(chunk, [&](std::string_view line) {
      if (too_long || line.size() > kAnswerLineLimit) {
        too_long = true;
        return;
      }
      const std::less<const char*> before;
      const bool in_chunk = !before(line.data(), chunk.data()) &&
                            !before(chunk.data() + chunk.size(), line.data() + line.size());
      lines.push_back(in_chunk ? line : std::string_view(kept.emplace_back(line)));
    });
    if (too_long || line_buffer_->rest().size() > kAnswerLineLimit) {
      too_long = true;
      break;
    }
  }
  // The last line of the body needs no line feed.
  if (body_ended && !too_long) {
    line_buffer_->finish(
        [&](std::string_view line) { lines.emplace_back(kept.emplace_back(line)); });
  }
  std::vector<AnswerLine> read;
  read.reserve(lines.size());
  for (const std::string_view line : lines) read.push_back(read_answer_line(line));
  for (AnswerLine& line : read) {
    if (line.kind == AnswerLine::Kind::skip) continue;
    // The server broke off the answer: what reached the page stays, the call fails.
    if (line.kind == AnswerLine::Kind::error) {
      return end_with(fail("Erreur Ollama : " + line.text));
    }
    const std::string* piece = &line.text;
    // The whole answer goes to the page as one JSON string: it must fit what a page can take.
    answer_size_ += text::json_string_body_size(*piece);
    if (answer_size_ > vb::shell::kAnswerLimit) {
      return end_with(fail(read_failure_text(vb::shell::answer_limit_text())));
    }
    *full_text_ += *piece;
    if (stream_) channel_->deliver_text(*piece);
  }
  if (too_long) return end_with(fail(read_failure_text(answer_line_limit_text())));
  if (!body_ended) return std::nullopt;
  std::string result = std::move(*full_text_);
  return end_with(std::move(result));
}

std::optional<ChatResult> OllamaChatState::on_event(HttpEvent event) {
  using Kind = HttpEvent::Kind;
  switch (step_) {
    case Step::awaiting_send:
      if (event.kind == Kind::head) return on_head(std::move(event.head));
      if (event.kind == Kind::failure || event.kind == Kind::end) {
        // An exchange that ends without a response head failed to send.
        pending_send_.reset();
        std::string text = connection_failure_text(*endpoint_, event.error);
        return end_with(fail(std::move(text)));
      }
      return std::nullopt;
    case Step::awaiting_error_text: {
      std::string& bytes = body_read_->bytes;
      if (event.kind == Kind::data) {
        bytes.append(event.data, 0, kRefusedBodyLimit - bytes.size());
        // Enough for the excerpt: the rest of the body is never read.
        if (bytes.size() < kRefusedBodyLimit) return std::nullopt;
      }
      // A body that breaks off gives an empty excerpt; the status still tells the refusal.
      if (event.kind == Kind::failure) return end_refused(std::string());
      if (event.kind == Kind::head) return std::nullopt;
      return end_refused(response_body_text(body_read_->head, bytes));
    }
    case Step::awaiting_chunk:
      if (event.kind == Kind::data) {
        const std::string_view chunk = event.data;
        return handle_chunks(std::span(&chunk, 1), false);
      }
      if (event.kind == Kind::end) return handle_chunks({}, true);
      if (event.kind == Kind::failure) {
        return end_with(fail(read_failure_text(http_error_text(event.error))));
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void OllamaChatState::resume_body() {
  // The client may be told to read on before the head it sent has been handled here.
  if (pending_send_) pending_send_->resume_body();
  if (response_) response_->resume_body();
  if (body_read_ && body_read_->exchange) body_read_->exchange->resume_body();
}

}  // namespace vb::chat
