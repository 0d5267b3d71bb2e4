#pragma once
// The application as the GUI benchmarks run it: built like the program's, with the bench's own
// web view in the main window in place of the program's, and that view's calls handed to a probe
// before the program's road.

#include <memory>

#include "base/result.hpp"
#include "probe_router.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/webview_host.hpp"
#include "shell/invocation.hpp"
#include "shell/invoke_router.hpp"

namespace vb::bench {

struct BenchApp {
  std::unique_ptr<shell::gtk::App> app;
  std::unique_ptr<shell::InvokeRouter> road;  // invoke key, access check, `handler`
  std::unique_ptr<ProbeRouter> router;        // `probe`, then `road`
  std::shared_ptr<shell::gtk::WebviewHost> view;
};

// The view runs the bridge and the shell's own page interface (core.invoke, core.Channel) in
// every frame and has loaded nothing yet. Keep the result alive while the app runs.
Result<BenchApp> open_bench_app(shell::CommandHandler handler, TransportProbe probe);

}  // namespace vb::bench
