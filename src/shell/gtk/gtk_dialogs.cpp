/*
 * Shows GTK file choosers and message dialogs for requests that may arrive on any thread, and
 * answers each through its done callback. Every request is first posted to the main thread. File
 * dialogs then have their default path examined on a GLib worker thread and come back to the main
 * thread to build and show the chooser. While the facility waits, it is held only weakly, so if it
 * has gone by then the request is answered with nothing and no dialog appears. connect_response
 * turns either the GTK response signal or the handler's disconnection into that single answer.
 */
#include "shell/gtk/gtk_dialogs.hpp"

#include <cassert>
#include <memory>

#include "shell/gtk/glib_handles.hpp"
#include "shell/gtk/main_thread.hpp"

namespace vb::shell::gtk {
namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gfilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gfilter, filter.name.c_str());
    for (const auto& ext : filter.extensions) {
      // "*" stays a match-all pattern; any other extension becomes a suffix pattern, so "png"
      // gives "*.png".
      const std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(gfilter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gfilter);  // takes the floating reference
  }
}

// What the file system says about a default path. The path comes from the page and may lie on a
// slow or hung file system, so it is looked at on a worker, never on the main thread.
struct DefaultPlace {
  bool is_folder = false;
  bool folder_exists = false;  // the folder the path lies in
};

// The task owns the query as its task data. The worker fills place, the completion callback passes
// place to then, and the task deletes the query when it is finalised.
struct PlaceQuery {
  std::string path;
  DefaultPlace place;
  std::function<void(DefaultPlace)> then;
};

void find_place_then(const std::optional<std::string>& path,
                     std::function<void(DefaultPlace)> then) {
  // With no path, then runs at once with both flags false, and no worker is started.
  if (!path || path->empty()) return then({});
  auto* query = new PlaceQuery{*path, {}, std::move(then)};
  // The completion callback runs in the caller's thread-default main context, which is the main
  // thread because when_placed calls this from a posted task. The local reference drops at return,
  // but g_task_run_in_thread keeps the task alive until it completes.
  const GRef<GTask> task = GRef<GTask>::adopt(g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        auto* q = static_cast<PlaceQuery*>(g_task_get_task_data(G_TASK(result)));
        q->then(q->place);
      },
      nullptr));
  g_task_set_task_data(
      task.get(), query, +[](gpointer data) { delete static_cast<PlaceQuery*>(data); });
  g_task_run_in_thread(
      task.get(), +[](GTask* t, gpointer, gpointer data, GCancellable*) {
        auto* q = static_cast<PlaceQuery*>(data);
        // Only the worker touches place until the task returns; after that, only the callback
        // reads it.
        q->place.is_folder = g_file_test(q->path.c_str(), G_FILE_TEST_IS_DIR);
        const GChars folder(g_path_get_dirname(q->path.c_str()));
        q->place.folder_exists = g_file_test(folder.get(), G_FILE_TEST_IS_DIR);
        g_task_return_boolean(t, TRUE);
      });
}

// A default path naming a folder opens there; any other path preselects that file.
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path,
                        const DefaultPlace& place, bool saving) {
  if (!path || path->empty()) return;
  if (place.is_folder) {
    gtk_file_chooser_set_current_folder(chooser, path->c_str());
    return;
  }
  // For a file path, the chooser starts in the parent folder only if that folder existed when
  // checked; for "/home/u/report.txt" that is "/home/u". Saving proposes just the name
  // "report.txt", while opening selects the file itself.
  if (place.folder_exists) {
    const GChars folder(g_path_get_dirname(path->c_str()));
    gtk_file_chooser_set_current_folder(chooser, folder.get());
  }
  if (saving) {
    const GChars name(g_path_get_basename(path->c_str()));
    gtk_file_chooser_set_current_name(chooser, name.get());
  } else {
    gtk_file_chooser_set_filename(chooser, path->c_str());
  }
}

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  // Each filename is a newly allocated string. They are copied into paths before the list and its
  // strings are freed together. An empty selection gives an empty vector.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
  }
  g_slist_free_full(files, g_free);
  return paths;
}

// A dialog's one answer: its response, or nothing when the dialog goes without one (a parent
// window that goes takes its dialogs with it). The handler's data lives as long as the handler,
// which goes with the dialog.
using Respond = std::function<void(std::optional<gint> response)>;

// The Respond lives on the heap as the handler's data. The signal handler moves it out with
// std::exchange, so a second response finds it empty. The destroy notify runs when the handler is
// disconnected or the dialog is finalised, and it passes nothing only if no response came first.
void connect_response(gpointer dialog, Respond respond) {
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](gpointer, gint response, gpointer data) {
        if (auto once = std::exchange(*static_cast<Respond*>(data), nullptr)) once(response);
      }),
      new Respond(std::move(respond)),
      +[](gpointer data, GClosure*) {
        std::unique_ptr<Respond> left(static_cast<Respond*>(data));
        if (*left) (*left)(std::nullopt);
      },
      G_CONNECT_DEFAULT);
}

// The chooser stays alive until it has answered: its handler holds it.
void show_chooser(GRef<GtkFileChooserNative> chooser,
                  std::function<void(GtkFileChooser*, bool accepted)> finish) {
  GtkFileChooserNative* shown = chooser.get();
  // The handler's copy of the GRef keeps the chooser alive while it waits. Once a response moves
  // the Respond out and destroys it, that reference goes too, so the chooser can be finalised and
  // the handler's empty leftover data deleted.
  connect_response(shown, [chooser = std::move(chooser),
                           finish = std::move(finish)](std::optional<gint> response) {
    finish(GTK_FILE_CHOOSER(chooser.get()), response == GTK_RESPONSE_ACCEPT);
  });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(shown));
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
  // Info, and any value outside the listed kinds, both give the info type.
  return GTK_MESSAGE_INFO;
}

GRef<GtkFileChooserNative> new_chooser(const std::string& title, GtkWindow* parent,
                                       GtkFileChooserAction action) {
  // An empty title passes null, and the null labels leave GTK's default accept and cancel labels.
  return GRef<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr));
}

// On the main thread, once the default path has been looked at: `show` with the window dialogs
// go above, or `gone` when the facility has gone by then.
void when_placed(const std::weak_ptr<GtkDialogFacility>& weak, std::optional<std::string> path,
                 std::function<void(GtkWindow* parent, DefaultPlace)> show,
                 std::function<void()> gone) {
  post_to_main(
      [weak, path = std::move(path), show = std::move(show), gone = std::move(gone)]() mutable {
        // The facility is checked before the worker starts and again after it finishes, since it
        // can go while the path is examined. Either way, gone answers instead of show.
        if (weak.expired()) return gone();
        find_place_then(path,
                        [weak, show = std::move(show), gone = std::move(gone)](DefaultPlace place) {
                          auto facility = weak.lock();
                          if (!facility) return gone();
                          show(facility->dialog_parent(), place);
                        });
      });
}

}  // namespace

void GtkDialogFacility::open(OpenDialogOptions options,
                             std::function<void(std::optional<std::vector<std::string>>)> done) {
  // The default path is copied because options moves into the show callback, while when_placed
  // needs the path first.
  auto path = options.default_path;
  when_placed(
      weak_from_this(), std::move(path),
      [options = std::move(options), done](GtkWindow* parent, DefaultPlace place) {
        auto chooser = new_chooser(options.title, parent,
                                   options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN);
        GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.get());
        gtk_file_chooser_set_select_multiple(fc, options.multiple);
        gtk_file_chooser_set_create_folders(fc, options.can_create_directories);
        add_filters(fc, options.filters);
        apply_default_path(fc, options.default_path, place, false);
        show_chooser(std::move(chooser), [done](GtkFileChooser* c, bool accepted) {
          auto paths = accepted ? chosen_files(c) : std::vector<std::string>();
          // A refusal, a dialog gone without a response and an empty selection all answer nothing.
          if (paths.empty()) return done(std::nullopt);
          done(std::move(paths));
        });
      },
      [done] { done(std::nullopt); });
}

void GtkDialogFacility::save(SaveDialogOptions options,
                             std::function<void(std::optional<std::string>)> done) {
  auto path = options.default_path;
  when_placed(
      weak_from_this(), std::move(path),
      [options = std::move(options), done](GtkWindow* parent, DefaultPlace place) {
        auto chooser = new_chooser(options.title, parent, GTK_FILE_CHOOSER_ACTION_SAVE);
        GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.get());
        // GTK asks before replacing an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        gtk_file_chooser_set_create_folders(fc, options.can_create_directories);
        add_filters(fc, options.filters);
        apply_default_path(fc, options.default_path, place, true);
        show_chooser(std::move(chooser), [done](GtkFileChooser* c, bool accepted) {
          auto paths = accepted ? chosen_files(c) : std::vector<std::string>();
          if (paths.empty()) return done(std::nullopt);
          // Only the first chosen path is answered.
          done(std::move(paths.front()));
        });
      },
      [done] { done(std::nullopt); });
}

void GtkDialogFacility::message(MessageDialogOptions options,
                                std::function<void(std::optional<std::string>)> done) {
  post_to_main([weak = weak_from_this(), options = std::move(options),
                done = std::move(done)]() mutable {
    auto self = weak.lock();
    // If the facility has gone, nothing is chosen and no dialog is shown.
    if (!self) return done(std::nullopt);
    GtkWidget* dialog = gtk_message_dialog_new(
        self->dialog_parent(), GTK_DIALOG_DESTROY_WITH_PARENT, message_type(options.kind),
        GTK_BUTTONS_NONE, "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    // With no buttons given, a single Ok button is added so the dialog can always be answered.
    if (options.buttons.empty()) options.buttons = {"Ok"};
    for (std::size_t i = 0; i < options.buttons.size(); ++i) {
      // Each button's response id is its index, so the answer maps straight back to its label.
      gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), static_cast<gint>(i));
    }
    connect_response(dialog, [dialog, buttons = std::move(options.buttons),
                              done = std::move(done)](std::optional<gint> response) {
      std::optional<std::string> chosen;
      // Negative ids, such as the response GTK sends when the window is closed, and ids past the
      // list give no label, so a dialog closed that way answers nothing.
      if (response && *response >= 0 && static_cast<std::size_t>(*response) < buttons.size()) {
        chosen = buttons[static_cast<std::size_t>(*response)];
      }
      if (response) gtk_widget_destroy(dialog);  // without one it is already going
      done(std::move(chosen));
    });
    gtk_widget_show_all(dialog);
  });
}

}  // namespace vb::shell::gtk
