/*
 * Builds the GTK "window" plugin's command table, where each entry pairs a command name and its
 * page function with a JSON handler. Nearly every handler goes through getter, which resolves the
 * target window on each call from the optional "label" argument, or else from the caller's own
 * window, and then runs a per-command reader on that entry. flag narrows this to a boolean test on
 * the GtkWindow. Positions and sizes are turned into JSON by point and size together with a scale
 * factor, and the monitor commands share monitor_json and primary_monitor. Only toggle_maximize
 * changes a window, and two commands always fail as unsupported.
 */
#include "shell/gtk/plugins/window_plugin.hpp"

#include <functional>

#include "base/try.hpp"
#include "shell/gtk/glib_handles.hpp"
#include "shell/gtk/plugins/gtk_geometry.hpp"
#include "shell/ipc_args.hpp"
#include "shell/plugins/arg_readers.hpp"
#include "text/ascii_case.hpp"

namespace vb::shell::gtk {
namespace {

using plugins::JsonHandler;
using HostPtr = std::shared_ptr<GtkCoreHost>;
using Entry = GtkCoreHost::Entry;

// The window the call names with `label`, or the caller's own.
Result<Entry*> target_window(const HostPtr& host, const PageInvocation& call) {
  // A malformed label argument fails the call through VB_TRY; an absent one falls back to the
  // label of the calling web view's window.
  VB_TRY(label, ipc_read_optional_string_arg("label", call));
  const std::string wanted = *label ? **label : call.webview->window_label();
  // A null entry means no window has this label; the failure text names the label that was looked
  // up.
  Entry* entry = host->window(wanted);
  if (!entry) return fail("window `" + wanted + "` not found");
  return entry;
}

// Before the widget is realized it has no GdkWindow, so the state reads as empty and every
// state-bit test built on it gives false.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface ? gdk_window_get_state(surface) : GdkWindowState{};
}

// A null monitor becomes JSON null, which lets callers pass lookups that may find nothing straight
// through.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // The monitor's own scale factor, not any window's, converts both the full geometry and the work
  // area.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK may have no model name; the "name" field is then null rather than an empty string.
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size(geometry.width, geometry.height, scale)},
              {"position", point(geometry.x, geometry.y, scale)},
              {"work_area",
               {{"position", point(work.x, work.y, scale)},
                {"size", size(work.width, work.height, scale)}}},
              {"scale_factor", static_cast<double>(scale)}};
}

// Falls back to the first monitor when the display names no primary, and gives null when it has no
// monitors at all.
GdkMonitor* primary_monitor(GdkDisplay* display) {
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// A command on the window the call names.
JsonHandler getter(const HostPtr& host,
                   std::function<Result<Json>(Entry&, const PageInvocation&)> get) {
  // The target is looked up again on every call, so a window that has gone since registration
  // fails with "not found".
  return [host, get = std::move(get)](const PageInvocation& call) -> Result<Json> {
    VB_TRY(entry, target_window(host, call));
    return get(**entry, call);
  };
}

// Wraps a plain boolean test on the window as a getter whose answer is a JSON bool.
JsonHandler flag(const HostPtr& host, std::function<bool(GtkWindow*)> test) {
  return getter(host, [test = std::move(test)](Entry& e, const PageInvocation&) -> Result<Json> {
    return Json(test(e.window));
  });
}

// The failure text names the command taken from the call itself, so one handler serves any
// unsupported command.
Result<Json> unsupported(const PageInvocation& call) {
  return fail("`" + call.command + "` is not supported on this platform");
}

Result<Json> theme(Entry& e, const PageInvocation&) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(e.window));
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  // g_object_get hands back a newly allocated theme name, which GChars takes ownership of on the
  // next line.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  const GChars owned(theme);
  std::string name = owned ? owned.get() : "";
  // Lowercasing first makes the suffix check case-blind: "Adwaita-Dark" becomes "adwaita-dark" and
  // is reported as dark.
  for (char& c : name) c = text::ascii_lower(c);
  // Dark when the application prefers a dark theme or the theme name ends in "-dark" or ":dark";
  // every other case, including a missing name, reads as light.
  const bool dark = prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
  return Json(dark ? "dark" : "light");
}

Result<Json> monitor_from_point(Entry& e, const PageInvocation& call) {
  // Both coordinates are required; a missing or non-numeric one fails the call before any monitor
  // is examined.
  VB_TRY(x, plugins::read_f64(call.command, "x", call));
  VB_TRY(y, plugins::read_f64(call.command, "y", call));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
  // Physical pixels in, GDK's logical ones for the lookup.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    const int s = gdk_monitor_get_scale_factor(monitor);
    // Each monitor's logical rectangle is scaled up before comparing. A monitor at x 1920 with
    // width 1920 and scale 2 covers physical x from 3840 up to 7680, so x 4000 matches it. The
    // ranges are half-open, so a shared edge belongs to the right-hand or lower monitor.
    if (*x >= g.x * s && *x < (g.x + g.width) * s && *y >= g.y * s && *y < (g.y + g.height) * s) {
      return monitor_json(monitor);
    }
  }
  // A point outside every monitor gives null, not a failure.
  return Json(nullptr);
}

}  // namespace

// Every page function takes the window's label last, the caller's own window when left out.
plugins::PluginCommands window_plugin(std::shared_ptr<GtkCoreHost> host) {
  // Every page function built here takes the label as its only parameter; monitorFromPoint spells
  // out its own list instead.
  auto on_label = [](std::string_view name) { return plugins::PageFunction{name, {"label"}}; };
  return {
      "window",
      {
          {"get_all_windows", on_label("getAllWindows"),
           JsonHandler([host](const PageInvocation&) -> Result<Json> {
             Json labels = Json::array();
             for (const auto& entry : host->entries()) {
               // Entries without a GTK window are skipped, so the list holds only labels of real
               // windows.
               if (entry->window) labels.push_back(entry->window_label);
             }
             return labels;
           })},
          {"scale_factor", on_label("scaleFactor"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    return Json(static_cast<double>(scale_of(e.window)));
                  })},
          {"inner_position", on_label("innerPosition"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    int x = 0, y = 0;
                    // An unrealized window keeps the 0,0 default; otherwise this is the
                    // root-relative origin of the client area.
                    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(e.window))) {
                      gdk_window_get_origin(surface, &x, &y);
                    }
                    return point(x, y, scale_of(e.window));
                  })},
          {"outer_position", on_label("outerPosition"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    GdkRectangle frame{};
                    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(e.window))) {
                      // The frame extents include the window manager's decorations, which makes
                      // this the outer corner rather than the client-area origin.
                      gdk_window_get_frame_extents(surface, &frame);
                    }
                    return point(frame.x, frame.y, scale_of(e.window));
                  })},
          {"inner_size", on_label("innerSize"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    int width = 0, height = 0;
                    gtk_window_get_size(e.window, &width, &height);
                    return size(width, height, scale_of(e.window));
                  })},
          {"outer_size", on_label("outerSize"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    GdkRectangle frame{};
                    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(e.window))) {
                      // Once realized, the frame extents give the size including decorations.
                      gdk_window_get_frame_extents(surface, &frame);
                    } else {
                      // Without a surface there are no decorations to measure, so the outer size
                      // falls back to the inner window size.
                      gtk_window_get_size(e.window, &frame.width, &frame.height);
                    }
                    return size(frame.width, frame.height, scale_of(e.window));
                  })},
          {"is_fullscreen", on_label("isFullscreen"),
           flag(host,
                [](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; })},
          {"is_minimized", on_label("isMinimized"),
           flag(host,
                [](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; })},
          {"is_maximized", on_label("isMaximized"),
           flag(host, [](GtkWindow* w) { return gtk_window_is_maximized(w) != 0; })},
          {"is_focused", on_label("isFocused"),
           flag(host, [](GtkWindow* w) { return gtk_window_is_active(w) != 0; })},
          {"is_decorated", on_label("isDecorated"),
           flag(host, [](GtkWindow* w) { return gtk_window_get_decorated(w) != 0; })},
          {"is_resizable", on_label("isResizable"),
           flag(host, [](GtkWindow* w) { return gtk_window_get_resizable(w) != 0; })},
          // GTK ties maximising to resizing; minimising is always offered.
          {"is_maximizable", on_label("isMaximizable"),
           flag(host, [](GtkWindow* w) { return gtk_window_get_resizable(w) != 0; })},
          {"is_minimizable", on_label("isMinimizable"),
           flag(host, [](GtkWindow*) { return true; })},
          {"is_closable", on_label("isClosable"),
           flag(host, [](GtkWindow* w) { return gtk_window_get_deletable(w) != 0; })},
          {"is_visible", on_label("isVisible"),
           flag(host, [](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != 0; })},
          {"is_enabled", on_label("isEnabled"),
           flag(host, [](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != 0; })},
          {"title", on_label("title"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    const char* title = gtk_window_get_title(e.window);
                    // A window with no title answers with an empty string rather than null.
                    return Json(title ? title : "");
                  })},
          {"current_monitor", on_label("currentMonitor"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(e.window));
                    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
                    // An unrealized window has no surface to place, so the primary monitor stands
                    // in for the current one.
                    return monitor_json(surface
                                            ? gdk_display_get_monitor_at_window(display, surface)
                                            : primary_monitor(display));
                  })},
          {"primary_monitor", on_label("primaryMonitor"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    return monitor_json(
                        primary_monitor(gtk_widget_get_display(GTK_WIDGET(e.window))));
                  })},
          {"available_monitors", on_label("availableMonitors"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
                    Json list = Json::array();
                    // Monitors are listed in the display's own index order.
                    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
                    }
                    return list;
                  })},
          {"cursor_position", on_label("cursorPosition"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
                    GdkSeat* seat = gdk_display_get_default_seat(display);
                    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
                    // Fails when the display has no default seat or that seat has no pointer.
                    if (!pointer) return fail(std::string("no pointer device"));
                    int x = 0, y = 0;
                    // The position is in screen coordinates and is scaled by the target window's
                    // factor, not by that of the monitor under the pointer.
                    gdk_device_get_position(pointer, nullptr, &x, &y);
                    return point(x, y, scale_of(e.window));
                  })},
          {"theme", on_label("theme"), getter(host, theme)},
          {"is_always_on_top", on_label("isAlwaysOnTop"),
           flag(host, [](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0; })},
          {"activity_name", on_label("activityName"), JsonHandler(unsupported)},
          {"scene_identifier", on_label("sceneIdentifier"), JsonHandler(unsupported)},
          {"monitor_from_point",
           {"monitorFromPoint", {"x", "y", "label"}},
           getter(host, monitor_from_point)},
          {"internal_toggle_maximize", on_label("toggleMaximize"),
           getter(host,
                  [](Entry& e, const PageInvocation&) -> Result<Json> {
                    // A window that cannot be resized is left unchanged, matching is_maximizable;
                    // the answer is null either way.
                    if (gtk_window_get_resizable(e.window)) {
                      if (gtk_window_is_maximized(e.window)) {
                        gtk_window_unmaximize(e.window);
                      } else {
                        gtk_window_maximize(e.window);
                      }
                    }
                    return Json(nullptr);
                  })},
      },
  };
}

}  // namespace vb::shell::gtk
