#pragma once
// The documents of one web view, each known by the random token its isolated script stamps on
// every message. A token that has ended stays refused, so a late message of a gone document
// can neither revive it nor receive anything.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "shell/page_document.hpp"
#include "shell/thread_check.hpp"

namespace vb::shell {

// 32 lowercase hex digits, as the isolated script makes them.
bool valid_document_token(std::string_view token);

// Used on the thread it was made on only (the main thread, which answers the documents).
class DocumentTable {
 public:
  DocumentTable(std::shared_ptr<const ViewIdentity> view, TaskPoster post,
                ChannelFetchStore::IdSource piece_ids, std::size_t inline_limit);

  // The live document of `token`, made at its first message; nothing for a malformed token or
  // one that has ended.
  std::shared_ptr<PageDocument> find_or_open(std::string_view token);
  void end(std::string_view token);
  // Every document of the view: the main frame committed a new page, or the web process ended.
  void end_all();
  std::size_t live_count() const {
    assert(thread_.on_owner_thread());
    return live_.size();
  }

  // How many ended tokens are remembered; older ones are forgotten first.
  static constexpr std::size_t kEndedMemory = 4096;

 private:
  void remember_ended(std::string token);

  ThreadCheck thread_;
  std::shared_ptr<const ViewIdentity> view_;
  TaskPoster post_;
  ChannelFetchStore::IdSource piece_ids_;
  std::size_t inline_limit_;
  std::unordered_map<std::string, std::shared_ptr<PageDocument>> live_;
  std::unordered_set<std::string> ended_;
  std::deque<std::string> ended_order_;
};

}  // namespace vb::shell
