#pragma once
// One web view of the application: its page scripts and the engine-trusted end of the call road.
// Each document in it (every frame, every page it loads) is its own caller: calls, answers and
// deliveries travel between the shell and that document's isolated script only.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/call_router.hpp"
#include "shell/document_table.hpp"
#include "shell/gtk/glib_handles.hpp"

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

// Calls and deliveries belong to its documents, never to the web view as a whole.
class WebviewHost final : public std::enable_shared_from_this<WebviewHost> {
 public:
  static std::shared_ptr<WebviewHost> create(WebviewSetup setup);
  ~WebviewHost();

  const std::string& label() const { return view_identity_->label; }
  const std::string& window_label() const { return view_identity_->window_label; }
  std::shared_ptr<ShellServices> shell() const { return view_identity_->services; }

  WebKitWebView* view() const { return view_.get(); }

  // Pieces larger than this are parked for their document and fetched by its page.
  static constexpr std::size_t kInlinePieceLimit = 256 * 1024;
  // A call body longer than this (in characters) is sent only once its call is admitted.
  static constexpr std::size_t kInlineBodyLimit = 64 * 1024;
  // Admitted calls whose bodies are on their way, at most.
  static constexpr std::size_t kHeldCallLimit = 256;

 private:
  explicit WebviewHost(WebviewSetup setup);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  void receive_call(JSCValue* value, WebKitScriptMessageReply* reply, JSCContext* js);
  void end_all_documents();

  // An admitted call waiting for its body, by "<token>\nB<call id>".
  struct HeldCall {
    CallHead head;
    Admission admission;
  };

  std::shared_ptr<const ViewIdentity> view_identity_;
  const CallRouter* router_;
  GRef<WebKitUserContentManager> content_manager_;
  GRef<WebKitWebView> view_;
  DocumentTable documents_;
  std::unordered_map<std::string, HeldCall> held_;
};

}  // namespace vb::shell::gtk
