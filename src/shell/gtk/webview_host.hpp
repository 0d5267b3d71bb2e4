#pragma once
// One web view of the application: its page scripts, the engine-trusted end of the call road,
// answers and channel pieces carried to the page on the main thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invoke_router.hpp"

namespace vb::shell::gtk {

struct WebviewSetup {
  std::string label;
  std::string window_label;
  WebKitWebContext* web_context = nullptr;
  // In injection order; all run in every frame at document start.
  std::vector<std::string> init_scripts;
  const InvokeRouter* router = nullptr;
  std::shared_ptr<ShellServices> services;
};

class WebviewHost final : public WebviewTarget, public std::enable_shared_from_this<WebviewHost> {
 public:
  static std::shared_ptr<WebviewHost> create(WebviewSetup setup);
  ~WebviewHost() override;

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  void channel_send(std::uint32_t channel_id, std::uint64_t index,
                    std::string json_message) override;
  void channel_end(std::uint32_t channel_id, std::uint64_t index) override;
  std::shared_ptr<ShellServices> shell() const override { return services_; }

  WebKitWebView* view() const { return view_; }

  // Measures the transport alone: when set, calls are handed here before the router, and a true
  // result means the probe answered.
  using TransportProbe = std::function<bool(const RawCall&, ReplySlot&)>;
  void set_transport_probe(TransportProbe probe) { probe_ = std::move(probe); }

  // Hands queued channel pieces to the page now (main thread).
  void flush_channels();

  // Pieces larger than this are parked and fetched by the page.
  static constexpr std::size_t kInlinePieceLimit = 256 * 1024;

 private:
  explicit WebviewHost(WebviewSetup setup);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  void queue_channel_script(std::string fragment);

  std::string label_;
  std::string window_label_;
  const InvokeRouter* router_;
  std::shared_ptr<ShellServices> services_;
  WebKitUserContentManager* content_manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  TransportProbe probe_;

  std::mutex channel_mutex_;
  std::string channel_script_;
  bool flush_scheduled_ = false;
};

}  // namespace vb::shell::gtk
