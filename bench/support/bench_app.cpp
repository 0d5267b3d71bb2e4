/*
 * Builds the application the usual way, but with an about:blank start page. It then makes a second
 * web view that shares the main view's labels, engine context and shell, and puts it into the main
 * window's box in place of the original view. Calls from the new view go to a ProbeRouter. That
 * router tries the probe first and passes every other call to an InvokeRouter holding the
 * builder's invoke key, the context's access table, no plugins and the given handler.
 */
#include "bench_app.hpp"

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "context/app_context.hpp"
#include "context/packed_local_page.hpp"
#include "shell/app_builder.hpp"
#include "shell/page_scripts.hpp"

namespace vb::bench {

Result<BenchApp> open_bench_app(shell::CommandHandler handler, TransportProbe probe) {
  auto builder = shell::default_app_builder();
  if (!builder) return fail("builder: " + builder.error());
  // Copied here because the builder itself is moved into build_app below.
  const std::string invoke_key = builder->invoke_key;
  std::vector<std::string> scripts = {builder->bridge_script,
                                      std::string(shell::global_api_script()),
                                      std::string(shell::dialog_api_script())};
  auto literals = context::compiled_in_literals();
  literals.start_page = "about:blank";
  auto context = context::generate_context_from(context::packed_local_page(), literals);
  if (!context) return fail("context: " + context.error());
  auto app = shell::gtk::build_app(std::move(*builder), std::move(*context));
  if (!app) return fail("build: " + app.error());

  BenchApp bench;
  bench.app = std::move(*app);
  bench.road =
      std::make_unique<shell::InvokeRouter>(invoke_key, bench.app->context().access_table,
                                            std::vector<shell::Plugin>{}, std::move(handler));
  // Holds a reference to road, so road must outlive router; both live in the returned BenchApp.
  bench.router = std::make_unique<ProbeRouter>(*bench.road, std::move(probe));

  const shell::gtk::WebviewHost& main = *bench.app->webviews().front();
  bench.view = shell::gtk::WebviewHost::create(shell::gtk::WebviewSetup{
      main.label(), main.window_label(), webkit_web_view_get_context(main.view()),
      std::move(scripts), bench.router.get(), main.shell()});
  // The window holds its view in a box (menus go above it); the window plugins still speak of
  // the program's view, which the benches do not call.
  GtkWidget* old_view = GTK_WIDGET(main.view());
  GtkWidget* box = gtk_widget_get_parent(old_view);
  gtk_container_remove(GTK_CONTAINER(box), old_view);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(bench.view->view()), TRUE, TRUE, 0);
  return bench;
}

}  // namespace vb::bench
