#pragma once
// One document of a web view as commands see it. Deliveries for it wait in its own queue and
// leave only as the answer to its own "wait" message, so no other frame can receive them; what
// it owns (parked pieces, resources, listeners) is released when it ends.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/channel_fetch_store.hpp"
#include "shell/invocation.hpp"

namespace vb::shell {

// The web view a document lives in, shared by all its documents.
struct ViewIdentity {
  std::string label;
  std::string window_label;
  std::shared_ptr<ShellServices> services;
};

// Runs a task on the thread that answers the document's messages (the main thread).
using TaskPoster = std::function<void(std::function<void()>)>;

// One batch answers one wait: a JSON array of entries, in the order they were sent.
//   [id, index, 0, MESSAGE]   a piece, MESSAGE any JSON value
//   [id, index, 1, "TEXT"]    a text piece: the bridge appends TEXT to the channel's full text
//   [id, index, 2]            the end marker
//   [id, index, 3, "PIECE"]   a piece parked under the id PIECE, to fetch
//   [id, index, 4, "PIECE"]   a text piece parked under PIECE, to fetch
//   ["CALL", 0, 5, "ANSWER"]  the answer ("<ok><kind><body>") of the page's call CALL, sent
//                             behind the deliveries that were queued before it
// An empty text instead of a batch tells the document to stop waiting: it has ended.
class PageDocument final : public WebviewTarget, public std::enable_shared_from_this<PageDocument> {
 public:
  using Answer = std::function<void(std::string batch)>;

  PageDocument(std::shared_ptr<const ViewIdentity> view, TaskPoster post,
               ChannelFetchStore::IdSource piece_ids, std::size_t inline_limit);

  const std::string& label() const override { return view_->label; }
  const std::string& window_label() const override { return view_->window_label; }
  std::shared_ptr<ShellServices> shell() const override { return view_->services; }
  void channel_send(std::uint32_t channel_id, std::uint64_t index,
                    std::string json_message) override;
  void channel_send_text(std::uint32_t channel_id, std::uint64_t index,
                         std::string_view text) override;
  void channel_end(std::uint32_t channel_id, std::uint64_t index) override;
  std::optional<std::string> take_parked_piece(std::string_view id) override;
  void on_document_end(const void* owner, std::function<void()> release) override;

  // The document's wait message (poster's thread): `answer` gets the next batch on the poster's
  // thread. A wait while another is outstanding ends the older one with the stop text.
  void wait(Answer answer);
  // Poster's thread: when deliveries are queued that this document has not received yet, the
  // answer of page call `call_id` goes behind them (true); otherwise the caller answers it now.
  bool hold_answer(std::string_view call_id, std::string_view answer);
  // Poster's thread: hands what is queued to an outstanding wait.
  void flush();
  // Poster's thread: nothing more is delivered, parked pieces and owned things are released.
  void end();

  bool ended() const;
  std::size_t parked_count() { return parked_.size(); }

 private:
  void queue(std::string entry);

  std::shared_ptr<const ViewIdentity> view_;
  TaskPoster post_;
  std::size_t inline_limit_;
  ChannelFetchStore parked_;

  mutable std::mutex mutex_;
  bool ended_ = false;
  std::string queued_;  // entries joined by ','
  Answer waiter_;
  bool flush_posted_ = false;
  std::vector<std::pair<const void*, std::function<void()>>> releases_;
};

}  // namespace vb::shell
