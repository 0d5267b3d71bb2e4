#pragma once
// Channel pieces too large to hand to a page script; the page takes each once by its id.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vb::shell {

class ChannelFetchStore {
 public:
  std::uint64_t put(std::string json_piece);
  std::optional<std::string> take(std::uint64_t id);

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::unordered_map<std::uint64_t, std::string> pieces_;
};

}  // namespace vb::shell
