#pragma once
// The application, whatever draws it: built from the builder and the context, then run. A backend
// (the GTK one, or the stand-in of a build without one) gives the bodies.

#include <memory>

#include "base/result.hpp"
#include "shell/app_builder.hpp"
#include "shell/app_context.hpp"

namespace vb::shell {

struct Application;  // the backend's own
struct ApplicationDeleter {
  void operator()(Application* app) const;
};
using ApplicationHandle = std::unique_ptr<Application, ApplicationDeleter>;

// Opens the display and creates every window the settings list. The error is its debugging text.
Result<ApplicationHandle> build_app(AppBuilder builder, AppContext context);

// Shows the windows and runs the event loop; the process ends inside it.
[[noreturn]] void run_app(ApplicationHandle app);

}  // namespace vb::shell
