/*
 * Queues a document's channel entries and page-call answers under one mutex and lets them leave
 * only in batches that answer the document's wait; entries over the inline limit are parked in a
 * ChannelFetchStore and sent as an id to fetch. queue posts a flush when a wait is outstanding,
 * flush builds the batch and runs the answers that were behind those entries, and hold_back with
 * wake_senders pauses senders while queued plus parked pieces reach the backlog bounds. After end,
 * input is dropped, and the waiter, releases and held-back callbacks are each run once.
 */
#include "shell/page_document.hpp"

#include "text/json_string.hpp"

namespace vb::shell {
namespace {

// Builds "[id,index,kind"; callers append ",VALUE]", or just "]" for the end marker, so channel 7,
// index 2 ends as "[7,2,2]".
std::string entry_head(std::uint32_t channel_id, std::uint64_t index, char kind) {
  std::string head = "[" + std::to_string(channel_id) + "," + std::to_string(index) + ",";
  head.push_back(kind);
  return head;
}

}  // namespace

PageDocument::PageDocument(std::shared_ptr<const ViewIdentity> view, TaskPoster post,
                           ChannelFetchStore::IdSource piece_ids, std::size_t inline_limit)
    : view_(std::move(view)),
      post_(std::move(post)),
      inline_limit_(inline_limit),
      parked_(std::move(piece_ids)) {}

bool PageDocument::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool PageDocument::over_backlog_locked() {
  // Parked pieces count too, so large pieces still waiting to be fetched keep senders held back.
  return queued_bytes_ + parked_.bytes() >= kBacklogBytes ||
         queued_entries_ + parked_.size() >= kBacklogPieces;
}

void PageDocument::queue(Queued item) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    // Answers are not entries and add nothing to the backlog counters.
    if (!item.answer) {
      queued_bytes_ += item.entry.size();
      ++queued_entries_;
    }
    queued_.push_back(std::move(item));
    // At most one flush is posted at a time, and only when a wait can take it; without a waiter
    // entries accumulate until the next wait flushes them.
    if (waiter_ && !flush_posted_) {
      flush_posted_ = true;
      post = true;
    }
  }
  if (post) {
    std::weak_ptr<PageDocument> weak = weak_from_this();
    // The weak pointer lets a document destroyed before the task runs be skipped.
    post_([weak] {
      if (auto self = weak.lock()) self->flush();
    });
  }
}

std::optional<std::string> PageDocument::park(std::string piece) {
  std::string id = parked_.new_id();
  // Under the lock that end() takes: a piece is parked before the end clears the store, or not
  // at all.
  std::lock_guard lock(mutex_);
  if (ended_ || !parked_.put(id, std::move(piece))) return std::nullopt;
  return id;
}

void PageDocument::channel_send(std::uint32_t channel_id, std::uint64_t index,
                                std::string json_message) {
  // An early check that avoids building the entry; park and queue check again under the lock.
  if (ended()) return;
  // Here the limit applies to the message alone, while channel_send_text compares the whole entry.
  if (json_message.size() > inline_limit_) {
    auto id = park(std::move(json_message));
    if (!id) return;
    queue({entry_head(channel_id, index, '3') + "," + text::json_string(*id) + "]", {}});
    return;
  }
  std::string entry = entry_head(channel_id, index, '0');
  entry.reserve(entry.size() + json_message.size() + 2);
  entry.push_back(',');
  entry += json_message;
  entry.push_back(']');
  queue({std::move(entry), {}});
}

void PageDocument::channel_send_text(std::uint32_t channel_id, std::uint64_t index,
                                     std::string_view text) {
  if (ended()) return;
  std::string entry = entry_head(channel_id, index, '1');
  entry.push_back(',');
  text::append_json_string(entry, text);
  entry.push_back(']');
  // The parked piece is the quoted JSON string, not the raw text, so the text is encoded a second
  // time only when it is too large.
  if (entry.size() > inline_limit_) {
    std::string piece;
    text::append_json_string(piece, text);
    auto id = park(std::move(piece));
    if (!id) return;
    queue({entry_head(channel_id, index, '4') + "," + text::json_string(*id) + "]", {}});
    return;
  }
  queue({std::move(entry), {}});
}

void PageDocument::channel_end(std::uint32_t channel_id, std::uint64_t index) {
  queue({entry_head(channel_id, index, '2') + "]", {}});
}

std::optional<std::string> PageDocument::take_parked_piece(std::string_view id) {
  auto piece = parked_.take(id);
  // A fetched piece frees backlog room, so held-back senders may resume.
  if (piece) wake_senders();
  return piece;
}

namespace {

// Gives `owner` the callable `f`, replaces the one it had, or forgets it when `f` is empty.
void keep_for_owner(std::vector<std::pair<const void*, std::function<void()>>>& kept,
                    const void* owner, std::function<void()> f) {
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->first != owner) continue;
    if (f) {
      it->second = std::move(f);
    } else {
      kept.erase(it);
    }
    return;
  }
  if (f) kept.emplace_back(owner, std::move(f));
}

}  // namespace

void PageDocument::on_document_end(const void* owner, std::function<void()> release) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      keep_for_owner(releases_, owner, std::move(release));
      return;
    }
  }
  // An ended document runs the release at once, outside the lock, instead of keeping it.
  if (release) release();
}

bool PageDocument::hold_back(const void* owner, std::function<void()> ready) {
  std::lock_guard lock(mutex_);
  const bool hold = !ended_ && over_backlog_locked();
  // When not holding back, the owner's earlier callback is forgotten so it is not woken later.
  keep_for_owner(held_back_, owner, hold ? std::move(ready) : std::function<void()>());
  return hold;
}

void PageDocument::wake_senders() {
  Owned ready;
  {
    std::lock_guard lock(mutex_);
    // Either every held-back sender runs or none does; they run after the lock is dropped, so they
    // may call back into the document.
    if (held_back_.empty() || (!ended_ && over_backlog_locked())) return;
    ready.swap(held_back_);
  }
  for (auto& [owner, f] : ready) f();
}

void PageDocument::wait(Answer answer) {
  Answer replaced;
  bool taken = false;
  bool ready = false;
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      replaced = std::move(waiter_);
      waiter_ = std::move(answer);
      taken = true;
      ready = !queued_.empty();
    }
  }
  // The displaced wait gets the stop text outside the lock.
  if (replaced) replaced(std::string());
  if (!taken) {
    if (answer) answer(std::string());
    return;
  }
  // Entries already queued leave at once; otherwise a later queue posts the flush.
  if (ready) flush();
}

void PageDocument::flush() {
  Answer waiter;
  std::string batch;
  std::vector<std::function<void()>> answers;
  {
    std::lock_guard lock(mutex_);
    // Cleared first so a queue arriving after this flush can post another.
    flush_posted_ = false;
    if (!waiter_ || queued_.empty()) return;
    waiter = std::move(waiter_);
    waiter_ = nullptr;
    batch.push_back('[');
    std::size_t count = 0;
    // Entries up to the bound (at least one), then the answers that were waiting for them.
    while (!queued_.empty() && !queued_.front().answer) {
      std::string& entry = queued_.front().entry;
      // The first entry always goes, even past the byte bound; with 1025 small entries queued, the
      // last waits for the next wait.
      if (count > 0 && (count >= kBacklogPieces || batch.size() + entry.size() >= kBacklogBytes)) {
        break;
      }
      if (count > 0) batch.push_back(',');
      batch += entry;
      queued_bytes_ -= entry.size();
      --queued_entries_;
      ++count;
      queued_.pop_front();
    }
    batch.push_back(']');
    // Only answers directly behind the taken entries run; an answer behind entries still queued
    // waits for a later batch.
    while (!queued_.empty() && queued_.front().answer) {
      answers.push_back(std::move(queued_.front().answer));
      queued_.pop_front();
    }
  }
  waiter(std::move(batch));
  for (auto& send : answers) send();
  wake_senders();
}

bool PageDocument::hold_answer(std::function<void()> send) {
  {
    std::lock_guard lock(mutex_);
    // Nothing undelivered: the caller answers directly.
    if (ended_ || queued_.empty()) return false;
  }
  flush();  // an outstanding wait takes the queue now, and the answer may follow directly
  {
    std::lock_guard lock(mutex_);
    if (ended_ || queued_.empty()) return false;
  }
  // Placed after the entries still queued, so flush runs it only once they have left.
  queue({{}, std::move(send)});
  return true;
}

void PageDocument::end() {
  Answer waiter;
  Owned releases;
  Owned ready;
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(mutex_);
    // Later calls do nothing.
    if (ended_) return;
    ended_ = true;
    waiter = std::move(waiter_);
    waiter_ = nullptr;
    releases.swap(releases_);
    ready.swap(held_back_);
    dropped.swap(queued_);
    queued_bytes_ = 0;
    queued_entries_ = 0;
  }
  // Safe outside the lock because park checks ended_ under it.
  parked_.clear();  // nothing is parked once ended_ is set
  dropped.clear();
  for (auto& [owner, release] : releases) {
    if (release) release();
  }
  for (auto& [owner, f] : ready) f();
  // The waiter gets the stop text last, after releases and held-back senders ran.
  if (waiter) waiter(std::string());
}

}  // namespace vb::shell
