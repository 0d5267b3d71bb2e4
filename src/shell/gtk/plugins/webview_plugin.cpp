/*
 * Gives pages the webview plugin's commands: listing live views, reading a view's position and
 * size in physical pixels, and toggling its inspector. Commands taking an optional label resolve
 * it through target_webview, which falls back to the calling view and fails with a not-found
 * message when no live view matches. Entries whose window was destroyed are skipped throughout.
 */
#include "shell/gtk/plugins/webview_plugin.hpp"

#include "base/try.hpp"
#include "shell/gtk/plugins/gtk_geometry.hpp"
#include "shell/ipc_args.hpp"

namespace vb::shell::gtk {
namespace {

using plugins::JsonHandler;
using HostPtr = std::shared_ptr<GtkCoreHost>;

// The web view the call names with `label`, or the caller's own.
Result<GtkCoreHost::Entry*> target_webview(const HostPtr& host, const PageInvocation& call) {
  // A bad argument returns its error at once. An absent label means the caller's own view.
  VB_TRY(label, ipc_read_optional_string_arg("label", call));
  if (!*label) {
    GtkCoreHost::Entry* entry = host->webview(*call.webview);
    if (!entry) return fail("webview `" + call.webview->label() + "` not found");
    return entry;
  }
  // Only live windows are searched, and the first view with that label wins.
  for (const auto& entry : host->entries()) {
    if (entry->window && entry->label == **label) return entry.get();
  }
  return fail("webview `" + **label + "` not found");
}

}  // namespace

plugins::PluginCommands webview_plugin(std::shared_ptr<GtkCoreHost> host) {
  return {
      "webview",
      {
          {"get_all_webviews",
           {"getAll"},
           JsonHandler([host](const PageInvocation&) -> Result<Json> {
             // Views whose window is gone are left out of the list.
             Json list = Json::array();
             for (const auto& entry : host->entries()) {
               if (entry->window)
                 list.push_back({{"label", entry->label}, {"window_label", entry->window_label}});
             }
             return list;
           })},
          {"webview_position",
           {"position", {"label"}},
           JsonHandler([host](const PageInvocation& call) -> Result<Json> {
             VB_TRY(entry, target_webview(host, call));
             int x = 0, y = 0;
             // The offset is measured from the window, so a menu bar above the view counts: a
             // 24-pixel bar at scale 2 gives y 48.
             gtk_widget_translate_coordinates(GTK_WIDGET((*entry)->view),
                                              GTK_WIDGET((*entry)->window), 0, 0, &x, &y);
             return point(x, y, scale_of((*entry)->window));
           })},
          {"webview_size",
           {"size", {"label"}},
           JsonHandler([host](const PageInvocation& call) -> Result<Json> {
             VB_TRY(entry, target_webview(host, call));
             GtkAllocation area{};
             // The allocation is in logical pixels; size scales it, so 400 wide at scale 2 is
             // reported as 800.
             gtk_widget_get_allocation(GTK_WIDGET((*entry)->view), &area);
             return size(area.width, area.height, scale_of((*entry)->window));
           })},
          {"internal_toggle_devtools",
           {"toggleDevtools", {"label"}},
           JsonHandler([host](const PageInvocation& call) -> Result<Json> {
             VB_TRY(entry, target_webview(host, call));
             WebKitWebView* view = (*entry)->view;
             WebKitSettings* settings = webkit_web_view_get_settings(view);
             // Developer extras are turned on first, since the inspector needs them.
             webkit_settings_set_enable_developer_extras(settings, TRUE);
             WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
             // The inspector has a web view of its own only while it is open, which makes this a
             // toggle.
             if (webkit_web_inspector_get_web_view(inspector)) {
               webkit_web_inspector_close(inspector);
             } else {
               webkit_web_inspector_show(inspector);
             }
             return Json(nullptr);
           })},
      },
  };
}

}  // namespace vb::shell::gtk
