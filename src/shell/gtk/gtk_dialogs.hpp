#pragma once
// The dialog facility over GTK: every dialog is made and shown on the main loop, never run
// modally, so the window and its page stay responsive.

#include <gtk/gtk.h>

#include <atomic>

#include "shell/dialogs.hpp"

namespace vb::shell::gtk {

class GtkDialogFacility final : public DialogFacility, public ShellServices {
 public:
  // The window dialogs are kept above; may be set after construction, on the main thread.
  void set_parent(GtkWindow* parent) { parent_.store(parent); }

  void open(OpenDialogOptions options,
            std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void save(SaveDialogOptions options,
            std::function<void(std::optional<std::string>)> done) override;
  void message(MessageDialogOptions options,
               std::function<void(std::optional<std::string>)> done) override;

  DialogFacility& dialogs() override { return *this; }

 private:
  std::atomic<GtkWindow*> parent_{nullptr};
};

}  // namespace vb::shell::gtk
