/*
 * Builds and runs the WebKitGTK application. build_app initialises GTK, gives one web context a
 * data manager rooted in the application's data folder and a handler for the local scheme, puts
 * together the page scripts and the invoke router, then creates each window the settings mark for
 * creation, with a web view host that loads its start address. The local scheme handler reads the
 * AppContext the App owns, so the App must outlive the web context. run_app shows the windows and
 * runs the main loop until a window is destroyed, then ends the process without destroying the
 * App.
 */
#include "shell/gtk/gtk_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "shell/gtk/glib_handles.hpp"
#include "shell/gtk/gtk_dialogs.hpp"
#include "shell/gtk/plugins/gtk_plugins.hpp"
#include "shell/gtk/webview_host.hpp"
#include "shell/invoke_router.hpp"
#include "shell/local_origin.hpp"
#include "url/url.hpp"

namespace vb::shell::gtk {

// Everything build_app creates besides the web view hosts; windows holds raw toplevel widgets,
// which the App destructor destroys.
struct App::Parts {
  std::unique_ptr<InvokeRouter> router;
  std::shared_ptr<GtkCoreHost> core_host;
  std::shared_ptr<GtkDialogFacility> dialogs;
  GRef<WebKitWebsiteDataManager> data_manager;
  GRef<WebKitWebContext> web_context;
  std::vector<GtkWidget*> windows;
};

namespace {

// Answers a scheme request with a complete in-memory body. The memory stream takes its own
// reference to the bytes, so the owner passed in can drop its reference on return while the
// response still reads them. The content type is copied into a std::string because a string_view
// need not be zero-terminated.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason,
                       std::string_view content_type, GBytesOwner bytes) {
  const auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto response = GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The local origin: the packed page through the asset provider, no policy or extra headers, and
// only to a web view whose page is on the local origin.
void on_local_request(WebKitURISchemeRequest* request, gpointer data) {
  // The request is judged by the page its web view shows, not by the requested address. A view
  // with no page yet, or one whose page serves_local_requests_for rejects, gets a
  // permission-denied error and nothing is read.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!page || !serves_local_requests_for(page)) {
    const GUnique<GError, g_error_free> error(g_error_new_literal(
        G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not allowed from this page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto* app_context = static_cast<const AppContext*>(data);
  auto uri = url::parse(webkit_uri_scheme_request_get_uri(request));
  std::optional<LocalAsset> asset;
  // Only the host localhost is looked up, and only when the context has an asset provider. Any
  // other host, an address that does not parse, or a missing asset ends in the 404 below.
  if (uri && uri->host == "localhost" && app_context->assets) {
    asset = lookup_local_asset(*app_context->assets, uri->path);
  }
  if (!asset) {
    static constexpr char kNotFound[] = "not found";
    finish_with_bytes(request, 404, "Not Found", "text/plain",
                      GBytesOwner(g_bytes_new_static(kNotFound, sizeof kNotFound - 1)));
    return;
  }
  // The asset's bytes move to the heap so the response can read them without a copy. The free
  // function deletes the vector once the last GBytes reference, held by the response stream, goes.
  auto* owned = new std::vector<std::uint8_t>(std::move(asset->bytes));
  GBytesOwner bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      +[](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned));
  finish_with_bytes(request, 200, "OK", asset->content_type, std::move(bytes));
}

// External and custom protocol addresses are used as given. An app path is put under the local
// origin, with a leading slash added when missing, so "index.html" and "/index.html" both give
// kLocalOrigin followed by "/index.html".
std::string page_address(const WebviewUrl& url) {
  if (const auto* external = std::get_if<ExternalUrl>(&url)) return external->url.href();
  if (const auto* custom = std::get_if<CustomProtocolUrl>(&url)) return custom->url.href();
  std::string path = std::get<AppPath>(url).path;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return std::string(kLocalOrigin) + path;
}

void set_window_icon(GtkWindow* window, const WindowIcon& icon) {
  // The icon is skipped unless it has pixels and enough data for tightly packed 8-bit RGBA rows: a
  // 16 by 16 icon needs at least 16 * 16 * 4 = 1024 bytes. The product is computed in std::size_t.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) {
    return;
  }
  // Rows are width * 4 bytes apart and include an alpha channel. No destroy function is given, so
  // the pixbuf reads icon.rgba in place.
  const auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());
}

GtkWidget* make_window(const WindowSettings& settings, const std::optional<WindowIcon>& icon) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  GdkGeometry hints{};
  int mask = 0;
  // Each limit pair is set when either side is given. The missing side takes 0 for a minimum and
  // G_MAXINT for a maximum, so min_width = 400 alone gives a 400 by 0 minimum.
  if (settings.min_width || settings.min_height) {
    hints.min_width = static_cast<int>(settings.min_width.value_or(0));
    hints.min_height = static_cast<int>(settings.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (settings.max_width || settings.max_height) {
    hints.max_width = static_cast<int>(settings.max_width.value_or(G_MAXINT));
    hints.max_height = static_cast<int>(settings.max_height.value_or(G_MAXINT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask)
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_deletable(window, settings.closable);
  gtk_window_set_keep_above(window, settings.always_on_top);
  gtk_window_set_keep_below(window, settings.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
  gtk_window_set_accept_focus(window, settings.focusable);
  // An explicit position needs both x and y. With only one of them, the window is centred if
  // center is set and otherwise gets no position.
  if (settings.x && settings.y) {
    gtk_window_move(window, static_cast<int>(*settings.x), static_cast<int>(*settings.y));
  } else if (settings.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (settings.maximized) gtk_window_maximize(window);
  if (settings.fullscreen) gtk_window_fullscreen(window);
  if (icon) set_window_icon(window, *icon);
  return widget;
}

}  // namespace

std::string app_data_directory(std::string_view identifier) {
  return std::string(g_get_user_data_dir()) + "/" + std::string(identifier);
}

App::~App() {
  // The web view hosts are released before the windows holding their views are destroyed. An App
  // whose parts were never made has no windows to destroy.
  webviews_.clear();
  if (!parts_) return;
  for (GtkWidget* window : parts_->windows) gtk_widget_destroy(window);
}

Result<std::unique_ptr<App>> build_app(AppBuilder builder, AppContext context) {
  // GTK is initialised without command-line arguments. A failure is reported as an unopenable
  // display, with the display name appended when GDK knows it.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    return fail(std::string("failed to initialise GTK: cannot open display") +
                (display ? std::string(" ") + display : std::string()));
  }
  std::unique_ptr<App> app(new App());
  app->context_ = std::move(context);
  app->parts_ = std::make_unique<App::Parts>();
  App::Parts& parts = *app->parts_;
  const AppContext& ctx = app->context_;

  // The page's storage lives in the application's own folder, never the working directory.
  const std::string data_dir = app_data_directory(ctx.settings.identifier);
  const std::string cache_dir = data_dir + "/cache";
  // Both new objects are adopted, because their constructors return a reference the caller owns.
  parts.data_manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  parts.web_context = GRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(parts.data_manager.get()));
  const std::string scheme(kLocalScheme);
  // The handler gets a pointer to the App's own context, with no destroy notify, so the App must
  // outlive the web context its Parts keep.
  webkit_web_context_register_uri_scheme(parts.web_context.get(), scheme.c_str(), on_local_request,
                                         const_cast<AppContext*>(&ctx), nullptr);
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(parts.web_context.get());
  // Local: documents of other origins can neither load, frame nor navigate to it; the window's
  // own load of its start page is no document's request and still goes through.
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  // The scheme is also marked secure and CORS-enabled, so it counts as a secure origin and takes
  // part in CORS checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  parts.dialogs = std::make_shared<GtkDialogFacility>();

  // Every frame: the bridge, the plugins' scripts, then the context's global page interface.
  std::vector<std::string> scripts{builder.bridge_script};
  for (const auto& plugin : builder.plugins) {
    if (!plugin.page_script.empty()) scripts.emplace_back(plugin.page_script);
  }
  if (ctx.global_api_scripts) {
    for (std::string_view script : *ctx.global_api_scripts) scripts.emplace_back(script);
  }
  // The shell's core plugins come after the registered ones.
  parts.core_host = std::make_shared<GtkCoreHost>(ctx.settings.identifier, ctx.product);
  // The core plugins share the core host, and each window is attached to that host below. Their
  // page script goes after all the others, and their plugins join the registered list before the
  // router takes it.
  CorePlugins core = make_core_plugins(parts.core_host);
  scripts.push_back(std::move(core.page_script));
  for (auto& plugin : core.plugins) builder.plugins.push_back(std::move(plugin));

  // The router takes the whole plugin list, so plugins cannot be added after this point. Each web
  // view host gets a raw pointer to it, while Parts keeps ownership.
  parts.router = std::make_unique<InvokeRouter>(std::move(builder.invoke_key), ctx.access_table,
                                                std::move(builder.plugins),
                                                std::move(builder.command_handler));

  for (const auto& settings : ctx.settings.application.windows) {
    // Windows whose settings do not ask for creation are skipped; they get neither a web view nor
    // a place in windows.
    if (!settings.create) continue;
    GtkWidget* window = make_window(settings, ctx.window_icon);
    parts.windows.push_back(window);
    // Destroying any one window quits the main loop, so run_app ends the process when the first
    // window closes.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                     nullptr);
    auto host =
        WebviewHost::create(WebviewSetup{settings.label, settings.label, parts.web_context.get(),
                                         scripts, parts.router.get(), parts.dialogs});
    parts.core_host->attach(window, {host->label(), host->window_label()}, host->view());
    // This counts created windows only, so the dialog parent is the first window actually created,
    // which need not be the first one listed.
    if (parts.windows.size() == 1) {  // dialogs stay above the main window
      parts.dialogs->set_parent(GTK_WINDOW(window));
    }
    const std::string address = page_address(settings.url);
    // The start page begins loading before the windows are shown. The host is kept in webviews_ in
    // creation order.
    webkit_web_view_load_uri(host->view(), address.c_str());
    app->webviews_.push_back(std::move(host));
  }
  return app;
}

void show_windows(App& app) {
  for (GtkWidget* window : app.parts_->windows) gtk_widget_show_all(window);
}

void run_app(std::unique_ptr<App> app) {
  show_windows(*app);
  gtk_main();
  // The windows are gone; leave without tearing down what other threads may still hold.
  app.release();
  // Ends the process with status 0, as the noreturn declaration requires; the released App and its
  // windows are never destroyed.
  std::exit(0);
}

}  // namespace vb::shell::gtk
