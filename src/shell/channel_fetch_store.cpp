/*
 * Holds JSON pieces by id under one mutex, with a running byte total that put and take keep equal
 * to the summed sizes of the held pieces. take hands each piece out once and forgets it.
 * random_piece_id makes ids, and channel_fetch_id reads one back out of a fetch body.
 */
#include "shell/channel_fetch_store.hpp"

#include "shell/invoke_key.hpp"

namespace vb::shell {

ChannelFetchStore::ChannelFetchStore(IdSource ids) : ids_(std::move(ids)) {}

std::string ChannelFetchStore::new_id() {
  // With no id source set this gives an empty id, which put refuses.
  return ids_ ? ids_() : std::string();
}

bool ChannelFetchStore::put(const std::string& id, std::string json_piece) {
  if (id.empty()) return false;
  const std::size_t size = json_piece.size();
  std::lock_guard lock(mutex_);
  // A repeated id would hand one piece to the wrong fetch: refuse it rather than overwrite.
  if (!pieces_.emplace(id, std::move(json_piece)).second) return false;
  bytes_ += size;
  return true;
}

std::optional<std::string> ChannelFetchStore::take(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = pieces_.find(std::string(id));
  if (it == pieces_.end()) return std::nullopt;
  std::string piece = std::move(it->second);
  pieces_.erase(it);
  bytes_ -= piece.size();
  return piece;
}

void ChannelFetchStore::clear() {
  std::unordered_map<std::string, std::string> dropped;
  {
    std::lock_guard lock(mutex_);
    // Swapping the map out under the lock frees the pieces after the lock is released.
    dropped.swap(pieces_);
    bytes_ = 0;
  }
}

std::size_t ChannelFetchStore::size() {
  std::lock_guard lock(mutex_);
  return pieces_.size();
}

std::size_t ChannelFetchStore::bytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::string random_piece_id() {
  auto bytes = system_random_bytes();
  if (!bytes) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (std::uint8_t b : *bytes) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 15]);
  }
  return id;
}

std::optional<std::string_view> channel_fetch_id(std::string_view body) {
  constexpr std::string_view kOpen = "{\"id\":\"";
  constexpr std::string_view kClose = "\"}";
  // 41 is 7 bytes of `{"id":"`, 32 hex digits and 2 bytes of `"}`. The id returned points into
  // `body`.
  if (body.size() != kChannelFetchBodyLength || !body.starts_with(kOpen) ||
      !body.ends_with(kClose)) {
    return std::nullopt;
  }
  const std::string_view id = body.substr(kOpen.size(), 32);
  if (!is_random_hex_id(id)) return std::nullopt;
  return id;
}

}  // namespace vb::shell
