#pragma once
// One document of a web view as commands see it. Deliveries for it wait in its own queue and
// leave only as the answer to its own "wait" message, so no other frame can receive them; what
// it owns (parked pieces, resources, listeners) is released when it ends.

#include <deque>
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

// Undelivered pieces a document holds (queued and parked) before senders that can wait are told
// to hold back. One batch carries at most as much, and at least one entry, so no batch comes
// near kAnswerLimit: entries beyond the inline limit are parked, not carried.
inline constexpr std::size_t kBacklogBytes = std::size_t{1} << 20;
inline constexpr std::size_t kBacklogPieces = 1024;

// One batch answers one wait: a JSON array of entries, in the order they were sent.
//   [id, index, 0, MESSAGE]   a piece, MESSAGE any JSON value
//   [id, index, 1, "TEXT"]    a text piece: the bridge appends TEXT to the channel's full text
//   [id, index, 2]            the end marker
//   [id, index, 3, "PIECE"]   a piece parked under the id PIECE, to fetch
//   [id, index, 4, "PIECE"]   a text piece parked under PIECE, to fetch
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
  bool hold_back(const void* owner, std::function<void()> ready) override;

  // The document's wait message (poster's thread): `answer` gets the next batch on the poster's
  // thread. A wait while another is outstanding ends the older one with the stop text.
  void wait(Answer answer);
  // Poster's thread: when deliveries are queued that this document has not received yet, `send`
  // (a page call's answer) runs once they have been handed to a wait, on the poster's thread
  // (true); otherwise the caller answers now (false). An ended document drops it unrun.
  bool hold_answer(std::function<void()> send);
  // Poster's thread: hands the next batch to an outstanding wait.
  void flush();
  // Poster's thread: nothing more is delivered, parked pieces and owned things are released.
  void end();

  bool ended() const;
  std::size_t parked_count() { return parked_.size(); }

 private:
  // One batch entry, or a call's answer that waits for the entries before it.
  struct Queued {
    std::string entry;
    std::function<void()> answer;
  };
  using Owned = std::vector<std::pair<const void*, std::function<void()>>>;

  void queue(Queued item);
  // Parks a piece too large to carry inline; nothing once the document has ended.
  std::optional<std::string> park(std::string piece);
  bool over_backlog_locked();
  // Runs the held-back senders' `ready` when there is room again.
  void wake_senders();

  std::shared_ptr<const ViewIdentity> view_;
  TaskPoster post_;
  std::size_t inline_limit_;
  ChannelFetchStore parked_;

  mutable std::mutex mutex_;
  bool ended_ = false;
  std::deque<Queued> queued_;
  std::size_t queued_bytes_ = 0;
  std::size_t queued_entries_ = 0;
  Answer waiter_;
  bool flush_posted_ = false;
  Owned releases_;
  Owned held_back_;
};

}  // namespace vb::shell
