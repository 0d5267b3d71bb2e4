/*
 * Moves the task onto the heap and hands it to the default main context, where run_task calls it
 * once; delete_task frees it when GLib drops the source.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

namespace vb::shell::gtk {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void post_to_main(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task,
                             new std::function<void()>(std::move(task)), delete_task);
}

}  // namespace vb::shell::gtk
