#include "shell/gtk/plugins/gtk_plugins.hpp"

#include "base/try.hpp"
#include "shell/plugins/arg_readers.hpp"
#include "shell/plugins/command_table.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/ipc_args.hpp"
#include "text/ascii_case.hpp"

namespace vb::shell::gtk {
namespace {

using plugins::CommandTable;
using HostPtr = std::shared_ptr<GtkCoreHost>;

// The window the call names with `label`, or the caller's own.
Result<GtkCoreHost::Entry*> target_window(const HostPtr& host, const PageInvocation& call) {
  VB_TRY(label, ipc_read_optional_string_arg(call.command, "label", call));
  const std::string wanted = *label ? **label : call.webview->window_label();
  GtkCoreHost::Entry* entry = host->window(wanted);
  if (!entry) return fail("window `" + wanted + "` not found");
  return entry;
}

Result<GtkCoreHost::Entry*> target_webview(const HostPtr& host, const PageInvocation& call) {
  VB_TRY(label, ipc_read_optional_string_arg(call.command, "label", call));
  if (!*label) {
    GtkCoreHost::Entry* entry = host->webview(*call.webview);
    if (!entry) return fail("webview `" + call.webview->label() + "` not found");
    return entry;
  }
  for (const auto& entry : host->entries()) {
    if (entry->window && entry->label == **label) return entry.get();
  }
  return fail("webview `" + **label + "` not found");
}

int scale_of(GtkWindow* window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface ? gdk_window_get_state(surface) : GdkWindowState{};
}

Json point(int x, int y, int scale) {
  return Json{{"x", x * scale}, {"y", y * scale}};
}
Json size(int width, int height, int scale) {
  return Json{{"width", width * scale}, {"height", height * scale}};
}

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size(geometry.width, geometry.height, scale)},
              {"position", point(geometry.x, geometry.y, scale)},
              {"work_area",
               {{"position", point(work.x, work.y, scale)},
                {"size", size(work.width, work.height, scale)}}},
              {"scale_factor", static_cast<double>(scale)}};
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

using WindowGetter = std::function<Result<Json>(GtkCoreHost::Entry&, const PageInvocation&)>;

void add_getter(CommandTable& t, const HostPtr& host, const std::string& name, WindowGetter get) {
  t[name] = [host, get = std::move(get)](const PageInvocation& call) -> Result<Json> {
    VB_TRY(entry, target_window(host, call));
    return get(**entry, call);
  };
}

void add_flag(CommandTable& t, const HostPtr& host, const std::string& name,
              std::function<bool(GtkWindow*)> flag) {
  add_getter(
      t, host, name,
      [flag = std::move(flag)](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
        return Json(flag(e.window));
      });
}

CommandTable window_commands(const HostPtr& host) {
  CommandTable t;
  auto unsupported = [](const PageInvocation& call) -> Result<Json> {
    return fail("`" + call.command + "` is not supported on this platform");
  };
  t["activity_name"] = unsupported;
  t["scene_identifier"] = unsupported;
  t["get_all_windows"] = [host](const PageInvocation&) -> Result<Json> {
    Json labels = Json::array();
    for (const auto& entry : host->entries()) {
      if (entry->window) labels.push_back(entry->window_label);
    }
    return labels;
  };
  add_getter(t, host, "scale_factor",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               return Json(static_cast<double>(scale_of(e.window)));
             });
  add_getter(t, host, "inner_position",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               int x = 0, y = 0;
               if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(e.window))) {
                 gdk_window_get_origin(surface, &x, &y);
               }
               return point(x, y, scale_of(e.window));
             });
  add_getter(t, host, "outer_position",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               GdkRectangle frame{};
               if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(e.window))) {
                 gdk_window_get_frame_extents(surface, &frame);
               }
               return point(frame.x, frame.y, scale_of(e.window));
             });
  add_getter(t, host, "inner_size",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               int width = 0, height = 0;
               gtk_window_get_size(e.window, &width, &height);
               return size(width, height, scale_of(e.window));
             });
  add_getter(t, host, "outer_size",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               GdkRectangle frame{};
               if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(e.window))) {
                 gdk_window_get_frame_extents(surface, &frame);
               } else {
                 gtk_window_get_size(e.window, &frame.width, &frame.height);
               }
               return size(frame.width, frame.height, scale_of(e.window));
             });
  add_flag(t, host, "is_fullscreen",
           [](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
  add_flag(t, host, "is_minimized",
           [](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
  add_flag(t, host, "is_maximized", [](GtkWindow* w) { return gtk_window_is_maximized(w) != 0; });
  add_flag(t, host, "is_focused", [](GtkWindow* w) { return gtk_window_is_active(w) != 0; });
  add_flag(t, host, "is_decorated", [](GtkWindow* w) { return gtk_window_get_decorated(w) != 0; });
  add_flag(t, host, "is_resizable", [](GtkWindow* w) { return gtk_window_get_resizable(w) != 0; });
  // GTK ties maximising to resizing; minimising is always offered.
  add_flag(t, host, "is_maximizable",
           [](GtkWindow* w) { return gtk_window_get_resizable(w) != 0; });
  add_flag(t, host, "is_minimizable", [](GtkWindow*) { return true; });
  add_flag(t, host, "is_closable", [](GtkWindow* w) { return gtk_window_get_deletable(w) != 0; });
  add_flag(t, host, "is_visible",
           [](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != 0; });
  add_flag(t, host, "is_enabled",
           [](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != 0; });
  add_flag(t, host, "is_always_on_top",
           [](GtkWindow* w) { return (state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0; });
  add_getter(t, host, "title", [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
    const char* title = gtk_window_get_title(e.window);
    return Json(title ? title : "");
  });
  add_getter(t, host, "theme", [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(e.window));
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    for (char& c : name) c = text::ascii_lower(c);
    const bool dark = prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
    return Json(dark ? "dark" : "light");
  });
  add_getter(t, host, "current_monitor",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(e.window));
               GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
               return monitor_json(surface ? gdk_display_get_monitor_at_window(display, surface)
                                           : primary_monitor(display));
             });
  add_getter(t, host, "primary_monitor",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               return monitor_json(primary_monitor(gtk_widget_get_display(GTK_WIDGET(e.window))));
             });
  add_getter(t, host, "available_monitors",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
               Json list = Json::array();
               for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                 list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
               }
               return list;
             });
  add_getter(t, host, "monitor_from_point",
             [](GtkCoreHost::Entry& e, const PageInvocation& call) -> Result<Json> {
               VB_TRY(x, plugins::read_f64(call.command, "x", call));
               VB_TRY(y, plugins::read_f64(call.command, "y", call));
               GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
               // Physical pixels in, GDK's logical ones for the lookup.
               for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                 GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                 GdkRectangle g{};
                 gdk_monitor_get_geometry(monitor, &g);
                 const int s = gdk_monitor_get_scale_factor(monitor);
                 if (*x >= g.x * s && *x < (g.x + g.width) * s && *y >= g.y * s &&
                     *y < (g.y + g.height) * s) {
                   return monitor_json(monitor);
                 }
               }
               return Json(nullptr);
             });
  add_getter(t, host, "cursor_position",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(e.window));
               GdkSeat* seat = gdk_display_get_default_seat(display);
               GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
               if (!pointer) return fail(std::string("no pointer device"));
               int x = 0, y = 0;
               gdk_device_get_position(pointer, nullptr, &x, &y);
               return point(x, y, scale_of(e.window));
             });
  add_getter(t, host, "internal_toggle_maximize",
             [](GtkCoreHost::Entry& e, const PageInvocation&) -> Result<Json> {
               if (gtk_window_get_resizable(e.window)) {
                 if (gtk_window_is_maximized(e.window)) {
                   gtk_window_unmaximize(e.window);
                 } else {
                   gtk_window_maximize(e.window);
                 }
               }
               return Json(nullptr);
             });
  return t;
}

CommandTable webview_commands(const HostPtr& host) {
  CommandTable t;
  t["get_all_webviews"] = [host](const PageInvocation&) -> Result<Json> {
    Json list = Json::array();
    for (const auto& entry : host->entries()) {
      if (entry->window)
        list.push_back({{"label", entry->label}, {"window_label", entry->window_label}});
    }
    return list;
  };
  t["webview_position"] = [host](const PageInvocation& call) -> Result<Json> {
    VB_TRY(entry, target_webview(host, call));
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET((*entry)->view), GTK_WIDGET((*entry)->window), 0, 0,
                                     &x, &y);
    return point(x, y, scale_of((*entry)->window));
  };
  t["webview_size"] = [host](const PageInvocation& call) -> Result<Json> {
    VB_TRY(entry, target_webview(host, call));
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET((*entry)->view), &area);
    return size(area.width, area.height, scale_of((*entry)->window));
  };
  t["internal_toggle_devtools"] = [host](const PageInvocation& call) -> Result<Json> {
    VB_TRY(entry, target_webview(host, call));
    WebKitWebView* view = (*entry)->view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return Json(nullptr);
  };
  return t;
}

#undef VB_TRY

}  // namespace

std::vector<Plugin> make_core_plugins(std::shared_ptr<GtkCoreHost> host) {
  std::vector<Plugin> plugins =
      plugins::make_logic_plugins(host, plugins::process_directory_environment(host->identifier()));
  plugins.push_back(plugins::table_plugin("webview", webview_commands(host)));
  plugins.push_back(plugins::table_plugin("window", window_commands(host)));
  return plugins;
}

}  // namespace vb::shell::gtk
