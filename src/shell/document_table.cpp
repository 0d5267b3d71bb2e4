/*
 * Tracks a view's page documents by token. find_or_open makes one on first sight; end and end_all
 * move documents out of the live map into a bounded memory of ended tokens, and only then call
 * each document's end(). remember_ended drops the oldest token once kEndedMemory are held.
 */
#include "shell/document_table.hpp"

#include "shell/invoke_key.hpp"

#include <vector>

namespace vb::shell {

bool valid_document_token(std::string_view token) {
  return is_random_hex_id(token);
}

DocumentTable::DocumentTable(std::shared_ptr<const ViewIdentity> view, TaskPoster post,
                             ChannelFetchStore::IdSource piece_ids, std::size_t inline_limit)
    : view_(std::move(view)),
      post_(std::move(post)),
      piece_ids_(std::move(piece_ids)),
      inline_limit_(inline_limit) {}

std::shared_ptr<PageDocument> DocumentTable::find_or_open(std::string_view token) {
  assert(thread_.on_owner_thread());
  if (!valid_document_token(token)) return nullptr;
  std::string key(token);
  if (auto it = live_.find(key); it != live_.end()) return it->second;
  if (ended_.contains(key)) return nullptr;
  auto document = std::make_shared<PageDocument>(view_, post_, piece_ids_, inline_limit_);
  live_.emplace(std::move(key), document);
  return document;
}

void DocumentTable::end(std::string_view token) {
  assert(thread_.on_owner_thread());
  if (!valid_document_token(token)) return;
  std::string key(token);
  std::shared_ptr<PageDocument> document;
  if (auto it = live_.find(key); it != live_.end()) {
    document = std::move(it->second);
    live_.erase(it);
  }
  // A token ended before any message still joins the memory, so its later messages cannot open it.
  if (!ended_.contains(key)) remember_ended(std::move(key));
  if (document) document->end();
}

void DocumentTable::end_all() {
  assert(thread_.on_owner_thread());
  std::vector<std::shared_ptr<PageDocument>> ending;
  ending.reserve(live_.size());
  for (auto& [token, document] : live_) {
    remember_ended(token);
    ending.push_back(std::move(document));
  }
  live_.clear();
  // Documents end only after live_ is cleared, so the table is already settled while each end()
  // runs.
  for (auto& document : ending) document->end();
}

void DocumentTable::remember_ended(std::string token) {
  // Oldest first: ending the 4097th token forgets the first one, which a later message could then
  // open again.
  if (ended_order_.size() >= kEndedMemory) {
    ended_.erase(ended_order_.front());
    ended_order_.pop_front();
  }
  ended_.insert(token);
  ended_order_.push_back(std::move(token));
}

}  // namespace vb::shell
