/*
 * Gives the core plugins their window, menu and image services on GTK and WebKitGTK. attach wraps
 * each web view in a vertical box inside its window and records an Entry; a menubar, when there is
 * one, is packed above the view in that box. Menus are built afresh from the MenuNode model each
 * time, and a window's own menu wins over the app menu. Each activatable item carries ItemData
 * back to activate(), which either reports the item's id through on_menu_activated or runs a
 * predefined action on the entry's window or view. A destroyed window empties its Entry, and
 * lookups skip such entries.
 */
#include "shell/gtk/core_plugins/gtk_core_host.hpp"

#include "context/constants.hpp"

namespace vb::shell::gtk {
namespace {

using core::MenuKind;
using core::MenuNode;
using core::PredefinedItem;

// Handed to an item's activate signal and freed by that connection's destroy notifier. Holding the
// node keeps it alive as long as the widget.
struct ItemData {
  GtkCoreHost* host;
  std::shared_ptr<MenuNode> node;
  std::string window_label;
};

GdkPixbuf* pixbuf_of(const core::ImageRecord& image, int size) {
  // gdk_pixbuf_new_from_data uses the buffer without copying it. A heap copy is therefore made,
  // and the destroy callback frees it once the unscaled pixbuf is released.
  auto* copy = new std::vector<std::uint8_t>(image.rgba);
  GdkPixbuf* full = gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4),
      +[](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
  // Scaling makes a separate pixbuf, so the full one can be dropped at once. The caller owns the
  // returned reference, such as a 16 by 16 icon.
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return scaled;
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  if (item->node->kind == MenuKind::check) {
    // GTK has already flipped the mark; the model follows.
    item->node->checked = !item->node->checked;
  }
  item->host->activate(item->node, item->window_label);
}

void build_children(GtkMenuShell* shell, const MenuNode& node, GtkCoreHost* host,
                    const std::string& window_label, GtkAccelGroup* accel);

GtkWidget* build_item(const std::shared_ptr<MenuNode>& node, GtkCoreHost* host,
                      const std::string& window_label, GtkAccelGroup* accel) {
  // A predefined separator becomes a plain separator, with no name, sensitivity or signal.
  if (node->kind == MenuKind::predefined && node->predefined == PredefinedItem::separator) {
    return gtk_separator_menu_item_new();
  }
  GtkWidget* item = nullptr;
  if (node->kind == MenuKind::check) {
    item = gtk_check_menu_item_new_with_label(node->text.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  } else if (node->kind == MenuKind::icon) {
    item = gtk_menu_item_new();
    // The icon is added first and the label packed at the end with room to expand, so the text
    // sits right of the image. Tying the accel label to the item lets it show the item's shortcut.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (node->icon) {
      GdkPixbuf* pixbuf = pixbuf_of(*node->icon, 16);
      gtk_container_add(GTK_CONTAINER(row), gtk_image_new_from_pixbuf(pixbuf));
      g_object_unref(pixbuf);
    }
    GtkWidget* label = gtk_accel_label_new(node->text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_end(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), row);
  } else {
    item = gtk_menu_item_new_with_label(node->text.c_str());
  }
  // Predefined items are always sensitive; others follow `enabled`.
  gtk_widget_set_sensitive(item, node->kind == MenuKind::predefined || node->enabled);
  gtk_widget_set_name(item, node->id.c_str());
  // A submenu returns before the shortcut and activate wiring, so its header never reaches
  // activate(); its children share the same accel group.
  if (node->kind == MenuKind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (accel) gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
    build_children(GTK_MENU_SHELL(submenu), *node, host, window_label, accel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  // Popup menus pass no accel group and so get no shortcuts. An accelerator that
  // gtk_accelerator_parse cannot read leaves key 0 and adds nothing.
  if (accel && !node->accelerator.empty()) {
    if (auto gtk_accel = core::accelerator_to_gtk(node->accelerator)) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(gtk_accel->c_str(), &key, &mods);
      if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
    }
  }
  // The ItemData lives as long as the signal connection; the destroy notifier frees it when the
  // widget goes.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item_activate), new ItemData{host, node, window_label},
      +[](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }, G_CONNECT_DEFAULT);
  return item;
}

void build_children(GtkMenuShell* shell, const MenuNode& node, GtkCoreHost* host,
                    const std::string& window_label, GtkAccelGroup* accel) {
  for (const auto& child : node.children) {
    gtk_menu_shell_append(shell, build_item(child, host, window_label, accel));
  }
}

}  // namespace

GtkCoreHost::GtkCoreHost(std::string identifier) : identifier_(std::move(identifier)) {}

GtkCoreHost::~GtkCoreHost() {
  for (auto& entry : entries_) {
    if (entry->accel) g_object_unref(entry->accel);
  }
}

void GtkCoreHost::attach(GtkWidget* window, const std::shared_ptr<WebviewTarget>& webview,
                         WebKitWebView* view) {
  auto entry = std::make_unique<Entry>();
  entry->webview = webview;
  entry->label = webview->label();
  entry->window_label = webview->window_label();
  entry->window = GTK_WINDOW(window);
  entry->view = view;
  // The box sits between window and view so that rebuild_menubar can later pack a menubar above
  // the view.
  entry->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(entry->box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), entry->box);
  // The window goes first when the app ends; forget its widgets then.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* e = static_cast<Entry*>(data);
                     e->window = nullptr;
                     e->view = nullptr;
                     e->box = nullptr;
                     e->menubar = nullptr;
                   }),
                   entry.get());
  entries_.push_back(std::move(entry));
}

GtkCoreHost::Entry* GtkCoreHost::window(const std::string& window_label) {
  for (auto& entry : entries_) {
    // Gives the first live entry with this window label; a destroyed window never matches.
    if (entry->window && entry->window_label == window_label) return entry.get();
  }
  return nullptr;
}

GtkCoreHost::Entry* GtkCoreHost::webview(const WebviewTarget& target) {
  for (auto& entry : entries_) {
    // Calls come from one of the view's documents: the label names the view.
    if (entry->window && entry->label == target.label()) return entry.get();
  }
  return nullptr;
}

std::vector<WebviewHandle> GtkCoreHost::webviews() {
  std::vector<WebviewHandle> out;
  for (auto& entry : entries_) {
    // Only views that still exist and whose window is still up are listed.
    if (auto webview = entry->webview.lock(); webview && entry->window) out.push_back(webview);
  }
  return out;
}

Result<std::shared_ptr<core::ImageRecord>> GtkCoreHost::decode_image(
    std::span<const std::uint8_t> bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // close gets the error slot only when write succeeded, so an error set by write is not
  // overwritten.
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  std::string failure;
  if (!written || !closed) {
    failure = std::string("failed to decode the image: ") +
              (error ? error->message : "unrecognised data");
  }
  if (error) g_error_free(error);
  // A known format named anything but png or ico is refused. The name from
  // gdk_pixbuf_format_get_name is a fresh string and is freed at once.
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  if (failure.empty() && format) {
    gchar* name = gdk_pixbuf_format_get_name(format);
    const std::string kind = name ? name : "";
    g_free(name);
    if (kind != "png" && kind != "ico") {
      failure = "unsupported image format `" + kind + "`: only PNG and ICO are read";
    }
  }
  // The loader owns this pixbuf, so it is copied with an alpha channel before the loader is
  // released; FALSE means no colour is made transparent.
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (failure.empty() && !decoded) failure = "failed to decode the image: no picture in the data";
  if (!failure.empty()) {
    g_object_unref(loader);
    return fail(std::move(failure));
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(loader);
  const int width = gdk_pixbuf_get_width(rgba);
  const int height = gdk_pixbuf_get_height(rgba);
  // Rows may be padded past width * 4 bytes. Only each row's first width * 4 bytes are copied, so
  // a 3-pixel-wide image yields 12 bytes per row whatever the stride.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(width) * 4);
  }
  g_object_unref(rgba);
  return core::make_image(std::move(out), static_cast<std::uint64_t>(width),
                          static_cast<std::uint64_t>(height));
}

void GtkCoreHost::rebuild_menubar(Entry& entry) {
  if (!entry.window) return;
  // The old bar and its accel group go first, so stale shortcuts do not outlive the menu they came
  // from.
  if (entry.menubar) {
    gtk_widget_destroy(entry.menubar);
    entry.menubar = nullptr;
  }
  if (entry.accel) {
    gtk_window_remove_accel_group(entry.window, entry.accel);
    g_object_unref(entry.accel);
    entry.accel = nullptr;
  }
  // The window's own menu wins; with neither menu the window is left with no bar.
  const std::shared_ptr<MenuNode>& menu = entry.menu ? entry.menu : app_menu_;
  if (!menu) return;
  entry.accel = gtk_accel_group_new();
  gtk_window_add_accel_group(entry.window, entry.accel);
  entry.menubar = gtk_menu_bar_new();
  build_children(GTK_MENU_SHELL(entry.menubar), *menu, this, entry.window_label, entry.accel);
  // Packed at the start of the box, the bar sits above the view packed at its end.
  gtk_box_pack_start(GTK_BOX(entry.box), entry.menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(entry.menubar);
}

Result<std::shared_ptr<MenuNode>> GtkCoreHost::set_window_menu(const std::string& window_label,
                                                               std::shared_ptr<MenuNode> menu) {
  Entry* entry = window(window_label);
  if (!entry) return fail("window `" + window_label + "` not found");
  // Setting a null menu brings the window back to the app menu; the menu it replaced is returned.
  std::shared_ptr<MenuNode> previous = std::move(entry->menu);
  entry->menu = std::move(menu);
  rebuild_menubar(*entry);
  return previous;
}

std::shared_ptr<MenuNode> GtkCoreHost::set_app_menu(std::shared_ptr<MenuNode> menu) {
  std::shared_ptr<MenuNode> previous = std::move(app_menu_);
  app_menu_ = std::move(menu);
  // Windows with a menu of their own keep it and are not rebuilt.
  for (auto& entry : entries_) {
    if (!entry->menu) rebuild_menubar(*entry);
  }
  return previous;
}

Status<> GtkCoreHost::popup_menu(const std::string& window_label, std::shared_ptr<MenuNode> menu,
                                 std::optional<core::PopupPoint> at) {
  Entry* entry = window(window_label);
  if (!entry) return fail("window `" + window_label + "` not found");
  GtkWidget* popup = gtk_menu_new();
  // With no accel group, popup items show no shortcuts. `menu` must not be null.
  build_children(GTK_MENU_SHELL(popup), *menu, this, window_label, nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(entry->window), nullptr);
  gtk_widget_show_all(popup);
  // Items are activated after the menu closes; drop it once that is done.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         +[](gpointer widget) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(entry->window));
  if (at && surface) {
    // Coordinates are divided by the window's scale factor: at (300, 120) with scale 2 the menu
    // opens at (150, 60). Without a point or a realized window it opens at the pointer.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry->window));
    GdkRectangle rect{static_cast<int>(at->x) / scale, static_cast<int>(at->y) / scale, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
  }
  return ok();
}

void GtkCoreHost::menus_changed() {
  for (auto& entry : entries_) {
    if (entry->menu || app_menu_) rebuild_menubar(*entry);
  }
}

void GtkCoreHost::activate(const std::shared_ptr<MenuNode>& node, const std::string& window_label) {
  Entry* entry = window(window_label);
  // Items of the page's own menus report their id whatever the window; the activation is dropped
  // when no handler is set.
  if (node->kind != MenuKind::predefined) {
    if (on_menu_activated) on_menu_activated(node->id);
    return;
  }
  // Predefined actions need the window's entry; an unknown or destroyed window ignores them.
  if (!entry) return;
  GtkWindow* win = entry->window;
  auto edit = [&](const char* command) {
    webkit_web_view_execute_editing_command(entry->view, command);
  };
  switch (node->predefined) {
    case PredefinedItem::separator:
      break;
    case PredefinedItem::copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::select_all:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedItem::redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedItem::minimize:
      gtk_window_iconify(win);
      break;
    case PredefinedItem::maximize:
      // Maximize and fullscreen toggle: each reads the window's current state first.
      if (gtk_window_is_maximized(win)) {
        gtk_window_unmaximize(win);
      } else {
        gtk_window_maximize(win);
      }
      break;
    case PredefinedItem::fullscreen: {
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(win));
      const bool full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
      if (full) {
        gtk_window_unfullscreen(win);
      } else {
        gtk_window_fullscreen(win);
      }
      break;
    }
    case PredefinedItem::close_window:
    // Quit, like close, only closes the window the item belongs to.
    case PredefinedItem::quit:
      gtk_window_close(win);
      break;
    case PredefinedItem::about: {
      const std::string name(context::kProductName);
      const std::string version(context::kVersionText);
      gtk_show_about_dialog(win, "program-name", name.c_str(), "version", version.c_str(), nullptr);
      break;
    }
  }
}

}  // namespace vb::shell::gtk
