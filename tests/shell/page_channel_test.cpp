/*
 * Tests how page channels reach a web view. ipc_channel_id_parse reads the 32-bit id out of a
 * "__CHANNEL__:" marker. PageChannel forwards each delivered piece to its web view with a running
 * index. When the channel is destroyed, it sends an end marker carrying the number of pieces.
 * RecordingWebview flattens every call into one string, so order and numbering can be compared as
 * a single vector.
 */
#include "shell/page_channel.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace vb::shell {
namespace {

// Records "id:index:message", "id:index:text:..." for text pieces, or "id:end:count"; the lock
// serialises appends to events.
struct RecordingWebview : WebviewTarget {
  std::string label_ = "main";
  std::mutex mutex;
  std::vector<std::string> events;
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return label_; }
  void channel_send(std::uint32_t id, std::uint64_t index, std::string message) override {
    std::lock_guard lock(mutex);
    events.push_back(std::to_string(id) + ":" + std::to_string(index) + ":" + message);
  }
  void channel_send_text(std::uint32_t id, std::uint64_t index, std::string_view text) override {
    std::lock_guard lock(mutex);
    events.push_back(std::to_string(id) + ":" + std::to_string(index) +
                     ":text:" + std::string(text));
  }
  void channel_end(std::uint32_t id, std::uint64_t index) override {
    std::lock_guard lock(mutex);
    events.push_back(std::to_string(id) + ":end:" + std::to_string(index));
  }
  // The channel tests need no shell services, so none are offered.
  std::shared_ptr<ShellServices> shell() const override { return nullptr; }
};

// Accepted: digits with at most one leading plus, leading zeros allowed, up to 4294967295.
// Refused: no digits, any minus, a doubled plus, surrounding spaces, a lowercase prefix, and
// values past 32 bits, including ones past 64 bits.
TEST(ChannelIdParse, AcceptedAndRefusedForms) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"__CHANNEL__:0", 0u},
      {"__CHANNEL__:+7", 7u},
      {"__CHANNEL__:007", 7u},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", std::nullopt},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:+", std::nullopt},
      {"__CHANNEL__:-", std::nullopt},
      {"__CHANNEL__:-1", std::nullopt},
      {"__CHANNEL__:++1", std::nullopt},
      {"__CHANNEL__: 1", std::nullopt},
      {"__CHANNEL__:1 ", std::nullopt},
      {"__channel__:1", std::nullopt},
      {"__CHANNEL_", std::nullopt},
      {"__CHANNEL__:99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ipc_channel_id_parse(c.text), c.id) << c.text;
}

TEST(PageChannel, IndexesGrowAndEndMarkerCountsPieces) {
  auto webview = std::make_shared<RecordingWebview>();
  {
    auto channel = std::make_shared<PageChannel>(webview, 9);
    channel->deliver("\"a\"");
    channel->deliver("\"b\"");
    channel->deliver("\"c\"");
  }
  EXPECT_EQ(webview->events,
            (std::vector<std::string>{"9:0:\"a\"", "9:1:\"b\"", "9:2:\"c\"", "9:end:3"}));
}

TEST(PageChannel, TextPiecesCarryOnlyTheirTextAndShareTheNumbering) {
  auto webview = std::make_shared<RecordingWebview>();
  {
    PageChannel channel(webview, 4);
    channel.deliver_text("a");
    channel.deliver("\"x\"");
    channel.deliver_text("\"b\"");
    // An empty text still takes an index (3), so the end marker counts 4 pieces.
    channel.deliver_text("");
  }
  EXPECT_EQ(webview->events, (std::vector<std::string>{"4:0:text:a", "4:1:\"x\"", "4:2:text:\"b\"",
                                                       "4:3:text:", "4:end:4"}));
}

TEST(PageChannel, UnusedChannelEndsWithIndexZero) {
  auto webview = std::make_shared<RecordingWebview>();
  { PageChannel channel(webview, 1); }
  EXPECT_EQ(webview->events, (std::vector<std::string>{"1:end:0"}));
}

}  // namespace
}  // namespace vb::shell
