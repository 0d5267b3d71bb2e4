#pragma once
// Points and sizes as the pages get them: in physical pixels, GTK's logical ones times the scale.

#include <gtk/gtk.h>

#include "shell/invocation.hpp"

namespace vb::shell::gtk {

int scale_of(GtkWindow* window);
Json point(int x, int y, int scale);
Json size(int width, int height, int scale);

}  // namespace vb::shell::gtk
