#pragma once
// The dialog facility over GTK: every dialog is made and shown on the main loop, never run
// modally, so the window and its page stay responsive. Each answers once, whatever happens to
// its window.

#include <gtk/gtk.h>

#include <atomic>
#include <memory>

#include "shell/dialogs.hpp"
#include "shell/thread_check.hpp"

namespace vb::shell::gtk {

class GtkDialogFacility final : public DialogFacility,
                                public ShellServices,
                                public std::enable_shared_from_this<GtkDialogFacility> {
 public:
  // Made on the main thread, where the dialogs' bodies run.
  // The window dialogs are kept above; may be set after construction, on the main thread.
  void set_parent(GtkWindow* parent) { parent_.store(parent); }
  // The dialogs' bodies run here, on the main thread.
  GtkWindow* dialog_parent() const {
    assert(thread_.on_owner_thread());
    return parent_.load();
  }

  void open(OpenDialogOptions options,
            std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void save(SaveDialogOptions options,
            std::function<void(std::optional<std::string>)> done) override;
  void message(MessageDialogOptions options,
               std::function<void(std::optional<std::string>)> done) override;

  DialogFacility& dialogs() override { return *this; }

 private:
  ThreadCheck thread_;
  std::atomic<GtkWindow*> parent_{nullptr};
};

}  // namespace vb::shell::gtk
