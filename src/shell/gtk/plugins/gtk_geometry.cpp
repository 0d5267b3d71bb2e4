/*
 * Converts GTK's logical coordinates to physical pixels for the pages; for example, x 150 at scale
 * 2 becomes 300.
 */
#include "shell/gtk/plugins/gtk_geometry.hpp"

namespace vb::shell::gtk {

int scale_of(GtkWindow* window) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

Json point(int x, int y, int scale) {
  return Json{{"x", x * scale}, {"y", y * scale}};
}

Json size(int width, int height, int scale) {
  return Json{{"width", width * scale}, {"height", height * scale}};
}

}  // namespace vb::shell::gtk
