// The application face on WebKitGTK.
#include "shell/application.hpp"

#include "shell/gtk/gtk_app.hpp"

namespace vb::shell {

struct Application {
  std::unique_ptr<gtk::App> app;
};

void ApplicationDeleter::operator()(Application* app) const {
  delete app;
}

Result<ApplicationHandle> build_app(AppBuilder builder, AppContext context) {
  auto app = gtk::build_app(std::move(builder), std::move(context));
  if (!app) return fail(std::move(app).error());
  // The toolkit application is wrapped so callers hold only the opaque handle; a build error
  // passes through unchanged.
  return ApplicationHandle(new Application{std::move(*app)});
}

void run_app(ApplicationHandle app) {
  // The GTK app is moved out, leaving the handle's pointer empty.
  gtk::run_app(std::move(app->app));
}

}  // namespace vb::shell
