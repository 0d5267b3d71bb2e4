// The application face of a build without a web-view backend: building says so and nothing runs.
#include <cstdlib>

#include "shell/application.hpp"

namespace vb::shell {

struct Application {};

void ApplicationDeleter::operator()(Application* app) const {
  delete app;
}

Result<ApplicationHandle> build_app(AppBuilder, AppContext) {
  return fail(std::string("this build has no web-view backend to show the window with"));
}

// Never reached: no application is ever built here.
void run_app(ApplicationHandle) {
  std::abort();
}

}  // namespace vb::shell
