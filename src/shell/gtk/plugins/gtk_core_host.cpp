/*
 * Builds real GTK menu bars and popups from the menu model and keeps them in step with each model
 * change. Every shown widget is recorded per model node in the shared MenuWidgets maps, and its
 * destroy handler takes it out again, so the insert, remove and change calls find exactly the
 * widgets still on screen. Each window gets an Entry from attach that holds its view, the box the
 * menu bar goes into, its own menu and its open popup. A picked item reaches activate through a
 * weak pointer to the host: stock items act on the window or view, and every other item's id goes
 * to on_menu_activated. Images are decoded with gdk-pixbuf into tightly packed RGBA rows.
 */
#include "shell/gtk/plugins/gtk_core_host.hpp"

#include "shell/gtk/glib_handles.hpp"

#include <cassert>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vb::shell::gtk {

using plugins::MenuKind;
using plugins::MenuNode;
using plugins::PredefinedItem;

// What stands for a menu node on screen: its item widgets (one per place it is shown) and, for a
// menu or submenu, the menu shells listing its items. A widget leaves when it is destroyed.
struct WidgetTag;
// Keyed by node address, since one node may be shown in several places at once, such as the same
// app menu in the bars of two windows plus a popup. Each widget is paired with its tag.
struct MenuWidgets {
  using Shown = std::vector<std::pair<GtkWidget*, const WidgetTag*>>;
  std::unordered_map<const MenuNode*, Shown> items;
  // The menu bars, popups and submenus that list a node's children, which is where
  // menu_items_inserted adds new widgets.
  std::unordered_map<const MenuNode*, Shown> shells;
};

// Where a widget is shown: the menu bar's accelerators (none in a popup) and the window.
struct BuildContext {
  std::weak_ptr<GtkCoreHost> host;  // an item may be picked after the host has gone
  // Shared with every tag, so destroy handlers can still reach the maps after the host is gone.
  std::shared_ptr<MenuWidgets> widgets;
  // Null for a popup, which makes build_item skip every accelerator.
  GtkAccelGroup* accel;
  // Handed to activate, which uses it to find the window a stock item acts on.
  std::string window_label;
};

// One per tracked widget. It is owned by the widget's destroy handler and freed by that handler's
// closure notify.
struct WidgetTag {
  BuildContext context;
  std::shared_ptr<MenuNode> node;  // keeps the key alive as long as the widget
  // Chooses which of the two maps the destroy handler cleans.
  bool shell;
};

namespace {

// Owned by an item's activate handler. Its node pointer keeps the node usable even after the model
// has dropped it.
struct ItemData {
  std::weak_ptr<GtkCoreHost> host;
  std::shared_ptr<MenuNode> node;
  std::string window_label;
};

// Drops every entry for this widget from one node's list.
void forget(MenuWidgets::Shown& shown, GtkWidget* widget) {
  std::erase_if(shown, [widget](const auto& entry) { return entry.first == widget; });
}

// The tag holds the node, so the address used as the map key cannot be reused by a new node while
// the entry exists.
void track(GtkWidget* widget, const BuildContext& context, const std::shared_ptr<MenuNode>& node,
           bool shell) {
  auto* tag = new WidgetTag{context, node, shell};
  auto& map = shell ? context.widgets->shells : context.widgets->items;
  // The first widget for a node creates that node's list.
  map[node.get()].emplace_back(widget, tag);
  g_signal_connect_data(
      widget, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
        auto* t = static_cast<WidgetTag*>(data);
        auto& m = t->shell ? t->context.widgets->shells : t->context.widgets->items;
        if (auto it = m.find(t->node.get()); it != m.end()) {
          forget(it->second, w);
          // An empty list is erased, so the update calls find no entry for a node that is no
          // longer shown.
          if (it->second.empty()) m.erase(it);
        }
      }),
      tag, +[](gpointer data, GClosure*) { delete static_cast<WidgetTag*>(data); },
      G_CONNECT_DEFAULT);
}

// The icon scaled from the image's own bytes, which the pixbuf keeps alive instead of copying.
GRef<GdkPixbuf> pixbuf_of(const std::shared_ptr<plugins::ImageRecord>& image, int size) {
  // Heap copy of the image pointer that the pixbuf frees in its destroy callback, once `full` is
  // released after scaling. The rowstride of width times 4 assumes packed RGBA, so a 48-pixel-wide
  // image gives 192 bytes per row.
  auto* keep = new std::shared_ptr<const plugins::ImageRecord>(image);
  const auto full = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      image->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image->width),
      static_cast<int>(image->height), static_cast<int>(image->width * 4),
      +[](guchar*, gpointer data) {
        delete static_cast<std::shared_ptr<const plugins::ImageRecord>*>(data);
      },
      keep));
  // The scaled copy is size by size whatever the source shape, so a 32×16 icon becomes 16×16.
  return GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  if (item->node->kind == MenuKind::check) {
    // GTK has already flipped the mark; the model follows.
    item->node->checked = !item->node->checked;
  }
  // If the host has gone, picking the item does nothing beyond flipping the check mark.
  if (auto host = item->host.lock()) host->activate(item->node, item->window_label);
}

// Declared ahead because build_item and build_children call each other.
void build_children(GtkMenuShell* shell, const MenuNode& node, const BuildContext& context);

// Recursion goes as deep as the submenus, which the model keeps within kMenuDepthLimit.
GtkWidget* build_item(const std::shared_ptr<MenuNode>& node, const BuildContext& context) {
  GtkWidget* item = nullptr;
  // Separators are tracked but get no name, sensitivity, accelerator or activate handler.
  if (node->kind == MenuKind::predefined && node->predefined == PredefinedItem::separator) {
    item = gtk_separator_menu_item_new();
    track(item, context, node, false);
    return item;
  }
  if (node->kind == MenuKind::check) {
    item = gtk_check_menu_item_new_with_label(node->text.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  } else if (node->kind == MenuKind::icon) {
    // An icon item is a plain menu item holding a row of the image followed by a label that fills
    // the rest.
    item = gtk_menu_item_new();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (node->icon) {
      const auto pixbuf = pixbuf_of(node->icon, 16);
      gtk_container_add(GTK_CONTAINER(row), gtk_image_new_from_pixbuf(pixbuf.get()));
    }
    GtkWidget* label = gtk_accel_label_new(node->text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    // Lets the label show the accelerator added to this item further down.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_end(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), row);
  } else {
    item = gtk_menu_item_new_with_label(node->text.c_str());
  }
  // Stock items are always sensitive; the others follow the node's enabled flag.
  gtk_widget_set_sensitive(item, node->kind == MenuKind::predefined || node->enabled);
  gtk_widget_set_name(item, node->id.c_str());
  // The item is tracked before any submenu is built, so both exist in the maps by the time
  // children are added.
  track(item, context, node, false);
  // A submenu item gets no accelerator and no activate handler of its own.
  if (node->kind == MenuKind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    // Submenus in a menu bar share its accelerator group, so shortcuts on nested items work too.
    if (context.accel) gtk_menu_set_accel_group(GTK_MENU(submenu), context.accel);
    // Recorded in the shells map under the same node as its item, so inserts into this submenu
    // reach it.
    track(submenu, context, node, true);
    build_children(GTK_MENU_SHELL(submenu), *node, context);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  if (context.accel && !node->accelerator.empty()) {
    // An accelerator with no GTK form is skipped without error.
    if (auto gtk_accel = plugins::accelerator_to_gtk(node->accelerator)) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(gtk_accel->c_str(), &key, &mods);
      // gtk_accelerator_parse leaves the key at 0 for text it cannot read, in which case nothing
      // is added.
      if (key) {
        gtk_widget_add_accelerator(item, "activate", context.accel, key, mods, GTK_ACCEL_VISIBLE);
      }
    }
  }
  // The ItemData is freed by the closure notify when the handler goes.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item_activate),
      new ItemData{context.host, node, context.window_label},
      +[](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }, G_CONNECT_DEFAULT);
  return item;
}

void build_children(GtkMenuShell* shell, const MenuNode& node, const BuildContext& context) {
  // Appends in model order, so a widget's index in its shell equals the child's index in the
  // model. menu_items_inserted relies on this.
  for (const auto& child : node.children) gtk_menu_shell_append(shell, build_item(child, context));
}

// A root shell (menu bar or popup) listing `menu`'s items.
void fill_shell(GtkWidget* shell, const std::shared_ptr<MenuNode>& menu,
                const BuildContext& context) {
  // The root shell is tracked under the menu node itself, so items inserted at the top level reach
  // the bar or popup.
  track(shell, context, menu, true);
  build_children(GTK_MENU_SHELL(shell), *menu, context);
}

}  // namespace

GtkCoreHost::GtkCoreHost(std::string identifier, ProductInfo product)
    : identifier_(std::move(identifier)),
      product_(std::move(product)),
      widgets_(std::make_shared<MenuWidgets>()) {}

GtkCoreHost::~GtkCoreHost() {
  assert(thread_.on_owner_thread());
  for (auto& entry : entries_) {
    if (entry->popup) gtk_widget_destroy(entry->popup);  // its handler forgets it
    // The handler's data is this Entry, which is freed along with entries_.
    if (entry->window) g_signal_handler_disconnect(entry->window, entry->window_gone);
  }
}

// The view is packed at the box's end, and rebuild_menubar later packs the bar at its start, so
// the bar sits above the page.
void GtkCoreHost::attach(GtkWidget* window, const ViewLabels& labels, WebKitWebView* view) {
  assert(thread_.on_owner_thread());
  auto entry = std::make_unique<Entry>();
  entry->label = labels.label;
  entry->window_label = labels.window_label;
  entry->window = GTK_WINDOW(window);
  entry->view = view;
  entry->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(entry->box), GTK_WIDGET(view), TRUE, TRUE, 0);
  // A GtkWindow holds a single child, so the window must be empty when it is attached.
  gtk_container_add(GTK_CONTAINER(window), entry->box);
  // The window goes first when the app ends; forget its widgets then. The host disconnects
  // this if it goes first.
  entry->window_gone =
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

// Linear search; if two live windows share a label, the first one attached wins.
GtkCoreHost::Entry* GtkCoreHost::window(const std::string& window_label) {
  assert(thread_.on_owner_thread());
  for (auto& entry : entries_) {
    if (entry->window && entry->window_label == window_label) return entry.get();
  }
  return nullptr;
}

GtkCoreHost::Entry* GtkCoreHost::webview(const WebviewTarget& target) {
  assert(thread_.on_owner_thread());
  for (auto& entry : entries_) {
    // Calls come from one of the view's documents: the label names the view.
    if (entry->window && entry->label == target.label()) return entry.get();
  }
  return nullptr;
}

Result<std::shared_ptr<plugins::ImageRecord>> GtkCoreHost::decode_image(
    std::span<const std::uint8_t> bytes, const plugins::ImageHeader& header) {
  // Only the loader of the format the header names: no other installed loader sees the bytes.
  const char* type = header.format == plugins::ImageFormat::png ? "png" : "ico";
  GErrorOut error;
  const auto loader =
      GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(type, error.out()));
  if (!loader) {
    return fail(std::string("failed to decode the image: ") +
                error.message("no loader for the format"));
  }
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.out());
  // After a failed write no error slot is passed to close, so the write's error is kept; a GError
  // cannot be set twice.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
  if (!written || !closed) {
    return fail(std::string("failed to decode the image: ") + error.message("unrecognised data"));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's own
  if (!decoded) return fail(std::string("failed to decode the image: no picture in the data"));
  const int width = gdk_pixbuf_get_width(decoded);
  const int height = gdk_pixbuf_get_height(decoded);
  const int channels = gdk_pixbuf_get_n_channels(decoded);
  // Only 8-bit RGB with 3 or 4 channels is accepted; anything else fails rather than being
  // converted.
  if (gdk_pixbuf_get_bits_per_sample(decoded) != 8 || (channels != 3 && channels != 4) ||
      gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB) {
    return fail(std::string("failed to decode the image: an unexpected pixel layout"));
  }
  // The size limit is checked before the output buffer is allocated.
  if (auto within = plugins::check_pixel_limit(static_cast<std::uint64_t>(width),
                                               static_cast<std::uint64_t>(height));
      !within) {
    return fail(std::move(within).error());
  }
  // One copy, row by row from the loader's picture, an alpha added where it has none.
  const int stride = gdk_pixbuf_get_rowstride(decoded);
  const guchar* pixels = gdk_pixbuf_read_pixels(decoded);
  const auto row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> out(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    // The output is packed: a 3-pixel RGB row of 9 source bytes becomes 12 bytes.
    std::uint8_t* into = out.data() + static_cast<std::size_t>(y) * row_bytes;
    if (channels == 4) {
      std::memcpy(into, row, row_bytes);
    } else {
      for (int x = 0; x < width; ++x, row += 3, into += 4) {
        into[0] = row[0];
        into[1] = row[1];
        into[2] = row[2];
        // Pixels without their own alpha are made fully opaque.
        into[3] = 255;
      }
    }
  }
  return plugins::make_image(std::move(out), static_cast<std::uint64_t>(width),
                             static_cast<std::uint64_t>(height));
}

// Throws away the old bar and accelerator group and builds new ones from scratch.
void GtkCoreHost::rebuild_menubar(Entry& entry) {
  // A window already destroyed gets no bar.
  if (!entry.window) return;
  if (entry.menubar) {
    // Destroying the bar fires the destroy handlers, which forget its widgets.
    gtk_widget_destroy(entry.menubar);
    entry.menubar = nullptr;
  }
  if (entry.accel) {
    // The old group is removed so the old shortcuts stop firing.
    gtk_window_remove_accel_group(entry.window, entry.accel.get());
    entry.accel.reset();
  }
  // The window's own menu wins over the app menu.
  const std::shared_ptr<MenuNode>& menu = entry.menu ? entry.menu : app_menu_;
  // With neither menu the window is left without a bar or accelerators.
  if (!menu) return;
  entry.accel = GRef<GtkAccelGroup>::adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(entry.window, entry.accel.get());
  entry.menubar = gtk_menu_bar_new();
  fill_shell(entry.menubar, menu,
             BuildContext{weak_from_this(), widgets_, entry.accel.get(), entry.window_label});
  gtk_box_pack_start(GTK_BOX(entry.box), entry.menubar, FALSE, FALSE, 0);
  // The new widgets start hidden until shown.
  gtk_widget_show_all(entry.menubar);
}

// Returns the window's previous own menu. Passing null makes the window fall back to the app menu.
Result<std::shared_ptr<MenuNode>> GtkCoreHost::set_window_menu(const std::string& window_label,
                                                               std::shared_ptr<MenuNode> menu) {
  assert(thread_.on_owner_thread());
  Entry* entry = window(window_label);
  if (!entry) return fail("window `" + window_label + "` not found");
  std::shared_ptr<MenuNode> previous = std::move(entry->menu);
  entry->menu = std::move(menu);
  rebuild_menubar(*entry);
  return previous;
}

std::shared_ptr<MenuNode> GtkCoreHost::set_app_menu(std::shared_ptr<MenuNode> menu) {
  assert(thread_.on_owner_thread());
  std::shared_ptr<MenuNode> previous = std::move(app_menu_);
  app_menu_ = std::move(menu);
  for (auto& entry : entries_) {
    // Only windows without their own menu show the app menu. Destroyed windows return early inside
    // rebuild_menubar.
    if (!entry->menu) rebuild_menubar(*entry);
  }
  return previous;
}

Status<> GtkCoreHost::popup_menu(const std::string& window_label, std::shared_ptr<MenuNode> menu,
                                 std::optional<plugins::PopupPoint> at) {
  assert(thread_.on_owner_thread());
  Entry* entry = window(window_label);
  if (!entry) return fail("window `" + window_label + "` not found");
  // One popup open over a window at a time: a new one takes the old one's place.
  if (entry->popup) gtk_widget_destroy(entry->popup);
  GtkWidget* popup = gtk_menu_new();
  entry->popup = popup;
  // No accelerator group, so popup items show no shortcuts.
  fill_shell(popup, menu, BuildContext{weak_from_this(), widgets_, nullptr, window_label});
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(entry->window), nullptr);
  gtk_widget_show_all(popup);
  // The entry outlives its popup: the host destroys the popup when it goes.
  g_signal_connect(popup, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                     auto* e = static_cast<Entry*>(data);
                     // A newer popup may already have taken this slot, so the slot is cleared only
                     // while it still holds this widget.
                     if (e->popup == w) e->popup = nullptr;
                     // Tells any pending idle destroy that the widget is already gone.
                     g_object_set_data(G_OBJECT(w), "vb-gone", GINT_TO_POINTER(1));
                   }),
                   entry);
  // However it closes (an item, Escape, a click elsewhere, a lost grab), it goes once the close is
  // done: a picked item is activated after the menu hides.
  g_signal_connect(popup, "hide", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     // The idle source holds its own reference until it is gone.
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         +[](gpointer widget) -> gboolean {
                           // The popup may already have been destroyed by a newer popup or by the
                           // host. The reference the source holds keeps the object alive long
                           // enough for this check.
                           if (!g_object_get_data(G_OBJECT(widget), "vb-gone")) {
                             gtk_widget_destroy(GTK_WIDGET(widget));
                           }
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(w), g_object_unref);
                   }),
                   nullptr);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(entry->window));
  // Uses the page's point only when one was given and the window has a GdkWindow; otherwise the
  // menu opens at the pointer.
  if (at && surface) {
    // The page's values were checked to be finite and small enough for an int.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry->window));
    // Page values are in physical pixels, so they are divided by the scale and truncated: x 301 at
    // scale 2 gives 150. The 1×1 rect anchors the menu's top-left corner there.
    GdkRectangle rect{static_cast<int>(at->x) / scale, static_cast<int>(at->y) / scale, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
  }
  // Without a grab GTK gives up showing it and no close will ever come.
  if (!gtk_widget_get_visible(popup)) gtk_widget_destroy(popup);
  // Success is reported even when the popup could not be shown.
  return ok();
}

void GtkCoreHost::menu_items_inserted(const MenuNode& parent, std::size_t position,
                                      std::size_t count) {
  assert(thread_.on_owner_thread());
  auto found = widgets_->shells.find(&parent);
  if (found == widgets_->shells.end()) return;
  // A copy, so the loop does not depend on the map while track adds entries during building.
  const MenuWidgets::Shown shells = found->second;
  for (const auto& [shell, tag] : shells) {
    const BuildContext context = tag->context;
    // The range is clamped to the model: position 2, count 3 with 4 children builds children 2 and
    // 3 only.
    for (std::size_t i = position; i < position + count && i < parent.children.size(); ++i) {
      // Each shell's own context is used, so a new item gets accelerators in a menu bar but not in
      // a popup.
      GtkWidget* item = build_item(parent.children[i], context);
      // The model index is also the shell index, because build_children appended the children in
      // order.
      gtk_menu_shell_insert(GTK_MENU_SHELL(shell), item, static_cast<gint>(i));
      gtk_widget_show_all(item);
    }
  }
}

void GtkCoreHost::menu_item_removed(const MenuNode& item) {
  assert(thread_.on_owner_thread());
  auto found = widgets_->items.find(&item);
  if (found == widgets_->items.end()) return;
  // A copy, because each destroy below erases entries from this very list.
  const MenuWidgets::Shown shown = found->second;
  for (const auto& [widget, tag] : shown) gtk_widget_destroy(widget);
}

void GtkCoreHost::menu_item_changed(const MenuNode& item) {
  assert(thread_.on_owner_thread());
  auto found = widgets_->items.find(&item);
  if (found == widgets_->items.end()) return;
  // A copy, because destroying a widget erases its entry.
  const MenuWidgets::Shown shown = found->second;
  for (const auto& [widget, tag] : shown) {
    // Updated in place, so its open submenu and child widgets survive. Its sensitivity follows
    // enabled alone.
    if (item.kind == MenuKind::submenu) {
      // Its items stay as they are.
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      continue;
    }
    // A leaf is cheap to make again in its place.
    GtkWidget* shell = gtk_widget_get_parent(widget);
    // A widget not in any shell is left alone.
    if (!shell) continue;
    const GUnique<GList, g_list_free> siblings(gtk_container_get_children(GTK_CONTAINER(shell)));
    const gint position = g_list_index(siblings.get(), widget);
    // Copied before the destroy, which removes the entry and can free the tag.
    const BuildContext context = tag->context;
    const std::shared_ptr<MenuNode> node = tag->node;
    gtk_widget_destroy(widget);
    // Built again from the node, so a changed kind, text, check state, enabled flag or accelerator
    // all take effect.
    GtkWidget* fresh = build_item(node, context);
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell), fresh, position);
    gtk_widget_show_all(fresh);
  }
}

void GtkCoreHost::activate(const std::shared_ptr<MenuNode>& node, const std::string& window_label) {
  assert(thread_.on_owner_thread());
  Entry* entry = window(window_label);
  if (node->kind != MenuKind::predefined) {
    // Custom items go to the callback, if one is set, whether or not the window is still alive.
    if (on_menu_activated) on_menu_activated(node->id);
    return;
  }
  // Stock items need a live window and view.
  if (!entry) return;
  GtkWindow* win = entry->window;
  // Runs a WebKit editing command on this window's view.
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
      if (gtk_window_is_maximized(win)) {
        gtk_window_unmaximize(win);
      } else {
        gtk_window_maximize(win);
      }
      break;
    case PredefinedItem::fullscreen: {
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(win));
      // The state is read from the GdkWindow; a window without one counts as not fullscreen.
      const bool full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
      if (full) {
        gtk_window_unfullscreen(win);
      } else {
        gtk_window_fullscreen(win);
      }
      break;
    }
    case PredefinedItem::close_window:
    case PredefinedItem::quit:
      // Quit closes only this window, the same as close_window.
      gtk_window_close(win);
      break;
    case PredefinedItem::about: {
      const std::string& name = product_.name;
      const std::string version = semver_text(product_.version);
      // The about box shows the product name and its version as text.
      gtk_show_about_dialog(win, "program-name", name.c_str(), "version", version.c_str(), nullptr);
      break;
    }
  }
}

}  // namespace vb::shell::gtk
