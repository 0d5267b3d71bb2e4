#include "shell/channel_fetch_store.hpp"

namespace vb::shell {

std::uint64_t ChannelFetchStore::put(std::string json_piece) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  pieces_.emplace(id, std::move(json_piece));
  return id;
}

std::optional<std::string> ChannelFetchStore::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = pieces_.find(id);
  if (it == pieces_.end()) return std::nullopt;
  std::string piece = std::move(it->second);
  pieces_.erase(it);
  return piece;
}

}  // namespace vb::shell
