#pragma once
// Channel pieces too large to hand over inline, parked for one document: the page takes each
// once by an id drawn from the system's random source, so no other page can guess it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vb::shell {

class ChannelFetchStore {
 public:
  // Makes a fresh id; an empty text means the random source failed.
  using IdSource = std::function<std::string()>;
  explicit ChannelFetchStore(IdSource ids);

  // A fresh id for put(); empty when none could be made. Made apart from put() so that an owner
  // can park under its own lock without running the source there.
  std::string new_id();
  // False, the piece dropped, for an empty id or one already held.
  bool put(const std::string& id, std::string json_piece);
  std::optional<std::string> take(std::string_view id);
  void clear();
  std::size_t size();
  // Bytes of the pieces held.
  std::size_t bytes();

 private:
  IdSource ids_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> pieces_;
  std::size_t bytes_ = 0;
};

// 32 lowercase hex digits from the system's random source; empty when it fails.
std::string random_piece_id();

// What a page's fetch sends: exactly `{"id":"<32 lowercase hex digits>"}`, as the page's bridge
// writes it. The id is read from that form only, and checked before anything else is done with
// the call; no answer ever holds it.
inline constexpr std::size_t kChannelFetchBodyLength = 41;
inline constexpr std::string_view kChannelPieceNotFound = "channel piece not found";
std::optional<std::string_view> channel_fetch_id(std::string_view body);

}  // namespace vb::shell
