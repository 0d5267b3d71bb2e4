#pragma once
// The application's side of the core plugins on GTK: its windows and web views, image decoding
// with gdk-pixbuf, and real GTK menus built from the menu model and kept in step with it one
// change at a time.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/gtk/glib_handles.hpp"
#include "shell/plugins/core_plugin_host.hpp"
#include "shell/thread_check.hpp"

namespace vb::shell::gtk {

struct MenuWidgets;

// The names a web view and its window are known by.
struct ViewLabels {
  std::string label;
  std::string window_label;
};

// Lives on the GTK main thread: made there, and used there only.
class GtkCoreHost final : public plugins::CorePluginHost,
                          public std::enable_shared_from_this<GtkCoreHost> {
 public:
  GtkCoreHost(std::string identifier, ProductInfo product);
  ~GtkCoreHost() override;

  // Puts the web view into its window inside a box that can take a menu bar above it.
  void attach(GtkWidget* window, const ViewLabels& labels, WebKitWebView* view);

  struct Entry {
    std::string label;
    std::string window_label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* menubar = nullptr;
    GRef<GtkAccelGroup> accel;
    std::shared_ptr<plugins::MenuNode> menu;  // this window's own menu, if any
    GtkWidget* popup = nullptr;               // the one popup menu open over it
    gulong window_gone = 0;                   // the handler that forgets the widgets
  };
  // Nothing for a label no live window has.
  Entry* window(const std::string& window_label);
  Entry* webview(const WebviewTarget& target);
  const std::vector<std::unique_ptr<Entry>>& entries() const { return entries_; }

  std::string identifier() override { return identifier_; }
  const ProductInfo& product() const { return product_; }
  Result<std::shared_ptr<plugins::ImageRecord>> decode_image(
      std::span<const std::uint8_t> bytes, const plugins::ImageHeader& header) override;
  Result<std::shared_ptr<plugins::MenuNode>> set_window_menu(
      const std::string& window_label, std::shared_ptr<plugins::MenuNode> menu) override;
  std::shared_ptr<plugins::MenuNode> set_app_menu(std::shared_ptr<plugins::MenuNode> menu) override;
  Status<> popup_menu(const std::string& window_label, std::shared_ptr<plugins::MenuNode> menu,
                      std::optional<plugins::PopupPoint> at) override;
  void menu_items_inserted(const plugins::MenuNode& parent, std::size_t position,
                           std::size_t count) override;
  void menu_item_removed(const plugins::MenuNode& item) override;
  void menu_item_changed(const plugins::MenuNode& item) override;

  // Carries out a picked item: stock items act on the window, the others reach the page.
  void activate(const std::shared_ptr<plugins::MenuNode>& node, const std::string& window_label);

 private:
  void rebuild_menubar(Entry& entry);
  ThreadCheck thread_;
  std::string identifier_;
  ProductInfo product_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::shared_ptr<plugins::MenuNode> app_menu_;
  std::shared_ptr<MenuWidgets> widgets_;
};

}  // namespace vb::shell::gtk
