/*
 * A webview target for tests that check only what a call returns. It reports fixed labels and
 * whatever services it was given, possibly none, and its channel send and end methods discard
 * everything. The label defaults to "main", and so does the window.
 */
#pragma once
// A calling document that drops every piece it is sent, for tests of what a call answers.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/invocation.hpp"

namespace vb::test {

struct QuietWebview : shell::WebviewTarget {
  explicit QuietWebview(std::string label = "main", std::string window = "main",
                        std::shared_ptr<shell::ShellServices> services = nullptr)
      : label_(std::move(label)), window_(std::move(window)), services_(std::move(services)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_; }
  void channel_send(std::uint32_t, std::uint64_t, std::string) override {}
  void channel_send_text(std::uint32_t, std::uint64_t, std::string_view) override {}
  void channel_end(std::uint32_t, std::uint64_t) override {}
  // Returns the pointer given at construction, which is null unless a test supplied services.
  std::shared_ptr<shell::ShellServices> shell() const override { return services_; }

  std::string label_;
  std::string window_;
  std::shared_ptr<shell::ShellServices> services_;
};

}  // namespace vb::test
