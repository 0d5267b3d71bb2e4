#pragma once
// One web view of the application: its page scripts and the engine-trusted end of the call road.
// Each document in it (every frame, every page it loads) is its own caller: calls, answers and
// deliveries travel between the shell and that document's isolated script only.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call_router.hpp"
#include "shell/document_table.hpp"

namespace vb::shell::gtk {

struct WebviewSetup {
  std::string label;
  std::string window_label;
  WebKitWebContext* web_context = nullptr;
  // In injection order; all run in every frame at document start.
  std::vector<std::string> init_scripts;
  const CallRouter* router = nullptr;
  std::shared_ptr<ShellServices> services;
};

class WebviewHost final : public WebviewTarget, public std::enable_shared_from_this<WebviewHost> {
 public:
  static std::shared_ptr<WebviewHost> create(WebviewSetup setup);
  ~WebviewHost() override;

  const std::string& label() const override { return view_identity_->label; }
  const std::string& window_label() const override { return view_identity_->window_label; }
  // Deliveries go to a document, never to the web view as a whole.
  void channel_send(std::uint32_t, std::uint64_t, std::string) override {}
  void channel_send_text(std::uint32_t, std::uint64_t, std::string_view) override {}
  void channel_end(std::uint32_t, std::uint64_t) override {}
  std::shared_ptr<ShellServices> shell() const override { return view_identity_->services; }

  WebKitWebView* view() const { return view_; }

  // Pieces larger than this are parked for their document and fetched by its page.
  static constexpr std::size_t kInlinePieceLimit = 256 * 1024;

 private:
  explicit WebviewHost(WebviewSetup setup);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  void receive_call(const std::shared_ptr<PageDocument>& document, std::string_view message,
                    WebKitScriptMessageReply* reply, JSCContext* js);

  std::shared_ptr<const ViewIdentity> view_identity_;
  const CallRouter* router_;
  WebKitUserContentManager* content_manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  DocumentTable documents_;
};

}  // namespace vb::shell::gtk
