#pragma once
// Carrying work to the GTK main loop from any thread.

#include <functional>

namespace vb::shell::gtk {

// Runs `task` on the main loop: at once when called there, otherwise on its next iteration.
void post_to_main(std::function<void()> task);

}  // namespace vb::shell::gtk
