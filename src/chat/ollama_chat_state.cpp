#include "chat/ollama_chat_state.hpp"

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
  if (head.success()) {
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

std::optional<ChatResult> OllamaChatState::on_body_chunks(std::span<const BodyChunk> chunks) {
  if (step_ == Step::awaiting_chunk) return handle_chunks(chunks, false);
  for (const BodyChunk& chunk : chunks) {
    auto ended = on_event(HttpEvent{HttpEvent::Kind::data, {}, std::string(chunk.bytes), {}, {}});
    if (ended) return ended;
  }
  return std::nullopt;
}

std::optional<ChatResult> OllamaChatState::handle_chunks(std::span<const BodyChunk> chunks,
                                                         bool body_ended) {
  // Each line is handled as it is cut, in order. The run ends only once the splitter is done
  // with the chunk, since ending releases it; what reached the page before stays.
  std::optional<ChatResult> ended;
  const auto take = [&](AnswerLine&& line) {
    if (ended || line.kind == AnswerLine::Kind::skip) return;
    // The server broke off the answer.
    if (line.kind == AnswerLine::Kind::error) {
      ended = fail("Erreur Ollama : " + line.text);
      return;
    }
    // The whole answer goes to the page as one JSON string: it must fit what a page can take.
    answer_size_ += text::json_string_body_size(line.text);
    if (answer_size_ > vb::shell::kAnswerLimit) {
      ended = fail(read_failure_text(vb::shell::answer_limit_text()));
      return;
    }
    *full_text_ += line.text;
    if (stream_) channel_->deliver_text(line.text);
  };
  const auto too_long = [&] { ended = fail(read_failure_text(answer_line_limit_text())); };
  const auto cut = [&](std::string_view line) {
    if (ended) return;
    if (line.size() > kAnswerLineLimit) return too_long();
    take(read_answer_line(line));
  };
  for (const BodyChunk& chunk : chunks) {
    if (chunk.lines) {
      line_buffer_->push(chunk.bytes, *chunk.lines, cut, take);
    } else {
      line_buffer_->push(chunk.bytes, cut);
    }
    if (!ended && line_buffer_->rest().size() > kAnswerLineLimit) too_long();
    if (ended) return end_with(std::move(*ended));
  }
  if (!body_ended) return std::nullopt;
  // The last line of the body needs no line feed.
  line_buffer_->finish([&](std::string_view line) {
    if (!ended) take(read_answer_line(line));
  });
  if (ended) return end_with(std::move(*ended));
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
        const BodyChunk chunk{event.data, event.lines ? &*event.lines : nullptr};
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
