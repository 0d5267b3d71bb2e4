/*
 * Parses channel ids from page text and numbers each piece a PageChannel hands its web view; the
 * destructor closes the channel with the count of indices taken, which is also the index its end
 * marker carries.
 */
#include "shell/page_channel.hpp"

namespace vb::shell {

std::optional<std::uint32_t> ipc_channel_id_parse(std::string_view text) {
  if (text.size() < kChannelPrefix.size() ||
      text.substr(0, kChannelPrefix.size()) != kChannelPrefix) {
    return std::nullopt;
  }
  std::string_view digits = text.substr(kChannelPrefix.size());
  if (digits.empty()) return std::nullopt;
  // A single '+' is allowed; "+" alone or "++1" is refused.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so "4294967296" fails at its last digit before the value could
    // overflow; leading zeros add nothing.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

PageChannel::PageChannel(WebviewHandle webview, std::uint32_t channel_id)
    : webview_(std::move(webview)), channel_id_(channel_id) {}

PageChannel::~PageChannel() {
  if (webview_) webview_->channel_end(channel_id_, next_index_.load());
}

void PageChannel::deliver(std::string json_piece) {
  // The atomic fetch_add gives concurrent deliveries distinct, dense indices, taken even when
  // there is no web view.
  const std::uint64_t index = next_index_.fetch_add(1);
  if (webview_) webview_->channel_send(channel_id_, index, std::move(json_piece));
}

void PageChannel::deliver_text(std::string_view text) {
  const std::uint64_t index = next_index_.fetch_add(1);
  if (webview_) webview_->channel_send_text(channel_id_, index, text);
}

}  // namespace vb::shell
