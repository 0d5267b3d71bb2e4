#include "shell/gtk/gtk_dialogs.hpp"

#include <memory>

#include "shell/gtk/main_thread.hpp"

namespace vb::shell::gtk {
namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gfilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gfilter, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
      const std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(gfilter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gfilter);  // takes the floating reference
  }
}

// A default path naming a folder opens there; any other path preselects that file.
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path,
                        bool saving) {
  if (!path || path->empty()) return;
  if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path->c_str());
    return;
  }
  char* folder = g_path_get_dirname(path->c_str());
  char* name = g_path_get_basename(path->c_str());
  if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
  if (saving) {
    gtk_file_chooser_set_current_name(chooser, name);
  } else {
    gtk_file_chooser_set_filename(chooser, path->c_str());
  }
  g_free(folder);
  g_free(name);
}

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

struct ChooserRequest {
  std::function<void(GtkFileChooser*, bool accepted)> finish;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserRequest> request(static_cast<ChooserRequest*>(data));
  request->finish(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
  g_object_unref(dialog);
}

void show_chooser(GtkFileChooserNative* chooser,
                  std::function<void(GtkFileChooser*, bool)> finish) {
  auto* request = new ChooserRequest{std::move(finish)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

struct MessageRequest {
  std::vector<std::string> buttons;
  std::function<void(std::optional<std::string>)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageRequest> request(static_cast<MessageRequest*>(data));
  std::optional<std::string> chosen;
  if (response >= 0 && static_cast<std::size_t>(response) < request->buttons.size()) {
    chosen = request->buttons[static_cast<std::size_t>(response)];
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  request->done(std::move(chosen));
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

void GtkDialogFacility::open(OpenDialogOptions options,
                             std::function<void(std::optional<std::vector<std::string>>)> done) {
  post_to_main([this, options = std::move(options), done = std::move(done)]() mutable {
    const auto action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                    parent_.load(), action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, options.multiple);
    gtk_file_chooser_set_create_folders(fc, options.can_create_directories);
    add_filters(fc, options.filters);
    apply_default_path(fc, options.default_path, false);
    show_chooser(chooser, [done = std::move(done)](GtkFileChooser* c, bool accepted) {
      if (!accepted) return done(std::nullopt);
      auto paths = chosen_files(c);
      if (paths.empty()) return done(std::nullopt);
      done(std::move(paths));
    });
  });
}

void GtkDialogFacility::save(SaveDialogOptions options,
                             std::function<void(std::optional<std::string>)> done) {
  post_to_main([this, options = std::move(options), done = std::move(done)]() mutable {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                    parent_.load(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_create_folders(fc, options.can_create_directories);
    add_filters(fc, options.filters);
    apply_default_path(fc, options.default_path, true);
    show_chooser(chooser, [done = std::move(done)](GtkFileChooser* c, bool accepted) {
      if (!accepted) return done(std::nullopt);
      auto paths = chosen_files(c);
      if (paths.empty()) return done(std::nullopt);
      done(std::move(paths.front()));
    });
  });
}

void GtkDialogFacility::message(MessageDialogOptions options,
                                std::function<void(std::optional<std::string>)> done) {
  post_to_main([this, options = std::move(options), done = std::move(done)]() mutable {
    GtkWidget* dialog = gtk_message_dialog_new(parent_.load(), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(options.kind), GTK_BUTTONS_NONE, "%s",
                                               options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    if (options.buttons.empty()) options.buttons = {"Ok"};
    for (std::size_t i = 0; i < options.buttons.size(); ++i) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), static_cast<gint>(i));
    }
    auto* request = new MessageRequest{std::move(options.buttons), std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), request);
    gtk_widget_show_all(dialog);
  });
}

}  // namespace vb::shell::gtk
