#include "shell/page_document.hpp"

#include "text/json_string.hpp"

namespace vb::shell {
namespace {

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

void PageDocument::queue(std::string entry) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    if (!queued_.empty()) queued_.push_back(',');
    queued_ += entry;
    if (waiter_ && !flush_posted_) {
      flush_posted_ = true;
      post = true;
    }
  }
  if (post) {
    std::weak_ptr<PageDocument> weak = weak_from_this();
    post_([weak] {
      if (auto self = weak.lock()) self->flush();
    });
  }
}

void PageDocument::channel_send(std::uint32_t channel_id, std::uint64_t index,
                                std::string json_message) {
  if (ended()) return;
  if (json_message.size() > inline_limit_) {
    auto id = parked_.put(std::move(json_message));
    if (!id) return;
    queue(entry_head(channel_id, index, '3') + "," + text::json_string(*id) + "]");
    return;
  }
  std::string entry = entry_head(channel_id, index, '0');
  entry.reserve(entry.size() + json_message.size() + 2);
  entry.push_back(',');
  entry += json_message;
  entry.push_back(']');
  queue(std::move(entry));
}

void PageDocument::channel_send_text(std::uint32_t channel_id, std::uint64_t index,
                                     std::string_view text) {
  if (ended()) return;
  std::string entry = entry_head(channel_id, index, '1');
  entry.push_back(',');
  text::append_json_string(entry, text);
  entry.push_back(']');
  if (entry.size() > inline_limit_) {
    std::string piece;
    text::append_json_string(piece, text);
    auto id = parked_.put(std::move(piece));
    if (!id) return;
    queue(entry_head(channel_id, index, '4') + "," + text::json_string(*id) + "]");
    return;
  }
  queue(std::move(entry));
}

void PageDocument::channel_end(std::uint32_t channel_id, std::uint64_t index) {
  queue(entry_head(channel_id, index, '2') + "]");
}

std::optional<std::string> PageDocument::take_parked_piece(std::string_view id) {
  return parked_.take(id);
}

void PageDocument::on_document_end(const void* owner, std::function<void()> release) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      for (auto it = releases_.begin(); it != releases_.end(); ++it) {
        if (it->first != owner) continue;
        if (release) {
          it->second = std::move(release);
        } else {
          releases_.erase(it);
        }
        return;
      }
      if (release) releases_.emplace_back(owner, std::move(release));
      return;
    }
  }
  if (release) release();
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
  if (replaced) replaced(std::string());
  if (!taken) {
    if (answer) answer(std::string());
    return;
  }
  if (ready) flush();
}

void PageDocument::flush() {
  Answer waiter;
  std::string batch;
  {
    std::lock_guard lock(mutex_);
    flush_posted_ = false;
    if (!waiter_ || queued_.empty()) return;
    waiter = std::move(waiter_);
    waiter_ = nullptr;
    batch.reserve(queued_.size() + 2);
    batch.push_back('[');
    batch += queued_;
    batch.push_back(']');
    queued_.clear();
  }
  waiter(std::move(batch));
}

bool PageDocument::hold_answer(std::string_view call_id, std::string_view answer) {
  bool pending = false;
  {
    std::lock_guard lock(mutex_);
    pending = !ended_ && !queued_.empty();
  }
  if (!pending) return false;
  flush();  // an outstanding wait takes the queue now, and the answer may follow directly
  {
    std::lock_guard lock(mutex_);
    pending = !ended_ && !queued_.empty();
  }
  if (!pending) return false;
  std::string entry = "[";
  text::append_json_string(entry, call_id);
  entry += ",0,5,";
  text::append_json_string(entry, answer);
  entry.push_back(']');
  queue(std::move(entry));
  return true;
}

void PageDocument::end() {
  Answer waiter;
  std::vector<std::pair<const void*, std::function<void()>>> releases;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    waiter = std::move(waiter_);
    waiter_ = nullptr;
    releases.swap(releases_);
    std::string().swap(queued_);
  }
  parked_.clear();
  for (auto& [owner, release] : releases) {
    if (release) release();
  }
  if (waiter) waiter(std::string());
}

}  // namespace vb::shell
