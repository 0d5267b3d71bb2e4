#pragma once
// A handle to a page callback: pieces numbered 0, 1, 2, ... and one end marker on release.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invocation.hpp"

namespace vb::shell {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// "__CHANNEL__:" then an optional '+' and decimal digits (leading zeros allowed) up to 2^32-1.
std::optional<std::uint32_t> ipc_channel_id_parse(std::string_view text);

class PageChannel {
 public:
  PageChannel(WebviewHandle webview, std::uint32_t channel_id);
  ~PageChannel();  // sends the end marker with the number of pieces delivered
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Hands one JSON piece to the page with the next index.
  void deliver(std::string json_piece);
  // Hands the page the piece {"full": every text so far, "token": text} with the next index,
  // carrying only the new text: the page's bridge rebuilds "full".
  void deliver_text(std::string_view text);

 private:
  WebviewHandle webview_;
  std::uint32_t channel_id_;
  std::atomic<std::uint64_t> next_index_{0};
};

using PageChannelRef = std::shared_ptr<PageChannel>;

}  // namespace vb::shell
