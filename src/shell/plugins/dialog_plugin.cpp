/*
 * Serves the dialog commands message, open and save. Each reads and bounds-checks its arguments,
 * then asks the calling window's shell to show the dialog, and replies from the completion
 * callback once the user closes it. A bad argument is refused with invalid-args text naming its
 * key, and the first failing check in reading order is the one reported. Strings and lists are
 * held to the sizes in DialogLimits.
 */
#include "shell/plugins/dialog_plugin.hpp"

#include <optional>
#include <type_traits>

#include "shell/dialogs.hpp"
#include "shell/ipc_args.hpp"
#include "shell/page_scripts.hpp"
#include "text/json_string.hpp"

namespace vb::shell::plugins {
namespace {

// For example, over_text(64, "filters") gives "more than 64 filters".
std::string over_text(std::size_t limit, std::string_view what) {
  return "more than " + std::to_string(limit) + " " + std::string(what);
}

// A text of at most `limit` bytes, or the invalid-args refusal naming `key`.
Status<> check_length(std::string_view command, std::string_view key, std::string_view text,
                      std::size_t limit, std::string_view what = "bytes") {
  // A text exactly at the limit passes. With the 1024-byte title limit, a 1024-byte title is
  // accepted and a 1025-byte one is refused.
  if (text.size() <= limit) return ok();
  return fail(invalid_args_text(command, key, over_text(limit, what)));
}

// An absent key gives `fallback`. A read error is passed on unchanged.
Result<bool> optional_bool(std::string_view key, const PageInvocation& call, bool fallback) {
  auto value = ipc_read_optional_bool_arg(key, call);
  if (!value) return fail(std::move(value).error());
  return value->value_or(fallback);
}

Result<std::vector<FileFilter>> read_filters(std::string_view command, const PageInvocation& call) {
  auto value = ipc_optional_arg_value("filters", call);
  if (!value) return fail(std::move(value).error());
  std::vector<FileFilter> filters;
  // With no filters argument there are no filters, which is not an error.
  if (!*value) return filters;
  const Json& list = **value;
  const std::string expected = "a sequence of {name: string, extensions: [string]}";
  if (!list.is_array()) {
    return fail(invalid_args_text(command, "filters", invalid_type_reason(list, expected)));
  }
  // The count is checked before any entry is read, so a list of 65 entries is refused without
  // walking it.
  if (list.size() > DialogLimits::filters) {
    return fail(invalid_args_text(command, "filters", over_text(DialogLimits::filters, "filters")));
  }
  for (const Json& entry : list) {
    // find is called only on objects. The condition below tests is_object before it compares
    // either iterator.
    const auto name = entry.is_object() ? entry.find("name") : Json::const_iterator();
    const auto exts = entry.is_object() ? entry.find("extensions") : Json::const_iterator();
    if (!entry.is_object() || name == entry.end() || !name->is_string() || exts == entry.end() ||
        !exts->is_array()) {
      return fail(invalid_args_text(command, "filters", invalid_type_reason(entry, expected)));
    }
    // The name is copied and then measured, so the length check sees exactly what would be stored.
    FileFilter filter{name->get<std::string>(), {}};
    if (auto fits = check_length(command, "filters", filter.name, DialogLimits::filter_name,
                                 "bytes in a filter name");
        !fits) {
      return fail(std::move(fits).error());
    }
    // The count of extensions is bounded before they are read, as the count of filters is.
    if (exts->size() > DialogLimits::extensions) {
      return fail(invalid_args_text(command, "filters",
                                    over_text(DialogLimits::extensions, "extensions in a filter")));
    }
    for (const Json& ext : *exts) {
      if (!ext.is_string()) {
        return fail(invalid_args_text(command, "filters", invalid_type_reason(ext, "a string")));
      }
      // Each extension is stored and then checked. On failure the function returns before the
      // filter is added, so no partial filter is returned.
      filter.extensions.push_back(ext.get<std::string>());
      if (auto fits = check_length(command, "filters", filter.extensions.back(),
                                   DialogLimits::extension, "bytes in an extension");
          !fits) {
        return fail(std::move(fits).error());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

Result<MessageDialogOptions> read_message_options(const PageInvocation& call,
                                                  const std::string& default_title) {
  // Arguments are read in a fixed order: message, title, kind, buttons. An error in an earlier one
  // hides errors in later ones.
  const std::string_view cmd = call.command;
  MessageDialogOptions options;
  auto message = ipc_read_string_arg("message", call);
  if (!message) return fail(std::move(message).error());
  options.message = std::move(*message);
  if (auto fits = check_length(cmd, "message", options.message, DialogLimits::message); !fits) {
    return fail(std::move(fits).error());
  }

  auto title = ipc_read_optional_string_arg("title", call);
  if (!title) return fail(std::move(title).error());
  // An absent title takes default_title, which is then length-checked like a given one.
  options.title = title->value_or(default_title);
  if (auto fits = check_length(cmd, "title", options.title, DialogLimits::title); !fits) {
    return fail(std::move(fits).error());
  }

  auto kind = ipc_read_optional_string_arg("kind", call);
  if (!kind) return fail(std::move(kind).error());
  // An absent kind means info. The match is case-sensitive, so "Info" is refused as an unknown
  // variant.
  if (!kind->has_value() || **kind == "info") {
    options.kind = MessageKind::info;
  } else if (**kind == "warning") {
    options.kind = MessageKind::warning;
  } else if (**kind == "error") {
    options.kind = MessageKind::error;
  } else {
    return fail(invalid_args_text(
        cmd, "kind",
        "unknown variant `" + **kind + "`, expected one of `info`, `warning`, `error`"));
  }

  auto buttons = ipc_optional_arg_value("buttons", call);
  if (!buttons) return fail(std::move(buttons).error());
  const std::string expected_buttons =
      "`Ok`, `OkCancel`, `YesNo`, `YesNoCancel` or a sequence of labels";
  // No buttons means a single "Ok". Each preset name maps to a fixed list of labels; for example,
  // "YesNoCancel" gives Yes, No, Cancel.
  if (!*buttons) {
    options.buttons = {"Ok"};
  } else if ((*buttons)->is_string()) {
    const auto& preset = (*buttons)->get_ref<const std::string&>();
    if (preset == "Ok") {
      options.buttons = {"Ok"};
    } else if (preset == "OkCancel") {
      options.buttons = {"Ok", "Cancel"};
    } else if (preset == "YesNo") {
      options.buttons = {"Yes", "No"};
    } else if (preset == "YesNoCancel") {
      options.buttons = {"Yes", "No", "Cancel"};
    } else {
      return fail(invalid_args_text(
          cmd, "buttons", "unknown variant `" + preset + "`, expected " + expected_buttons));
    }
  } else if ((*buttons)->is_array() && !(*buttons)->empty()) {
    // An empty array reaches the final else and is refused as the wrong type, so a dialog is never
    // asked to show zero buttons.
    if ((*buttons)->size() > DialogLimits::buttons) {
      return fail(invalid_args_text(cmd, "buttons", over_text(DialogLimits::buttons, "buttons")));
    }
    for (const Json& label : **buttons) {
      if (!label.is_string()) {
        return fail(invalid_args_text(cmd, "buttons", invalid_type_reason(label, "a string")));
      }
      options.buttons.push_back(label.get<std::string>());
      // A label is stored and then checked; a label of 257 bytes is refused.
      if (auto fits = check_length(cmd, "buttons", options.buttons.back(),
                                   DialogLimits::button_label, "bytes in a button label");
          !fits) {
        return fail(std::move(fits).error());
      }
    }
  } else {
    return fail(
        invalid_args_text(cmd, "buttons", invalid_type_reason(**buttons, expected_buttons)));
  }
  return options;
}

// Open and save share their options; the open-only ones are read in their place in the order, so
// the first bad argument is the one reported.
template <class Options>
Result<Options> read_file_dialog_options(const PageInvocation& call) {
  const std::string_view cmd = call.command;
  Options options;
  auto title = ipc_read_optional_string_arg("title", call);
  if (!title) return fail(std::move(title).error());
  // An absent title becomes empty. Unlike message, there is no default title.
  options.title = title->value_or("");
  if (auto fits = check_length(cmd, "title", options.title, DialogLimits::title); !fits) {
    return fail(std::move(fits).error());
  }
  auto filters = read_filters(cmd, call);
  if (!filters) return fail(std::move(filters).error());
  options.filters = std::move(*filters);
  // Decided at compile time. For SaveDialogOptions this block is discarded, so that type needs no
  // directory or multiple fields.
  if constexpr (std::is_same_v<Options, OpenDialogOptions>) {
    auto directory = optional_bool("directory", call, false);
    if (!directory) return fail(std::move(directory).error());
    options.directory = *directory;
    auto multiple = optional_bool("multiple", call, false);
    if (!multiple) return fail(std::move(multiple).error());
    options.multiple = *multiple;
  }
  // canCreateDirectories defaults to true; directory and multiple default to false.
  auto create = optional_bool("canCreateDirectories", call, true);
  if (!create) return fail(std::move(create).error());
  options.can_create_directories = *create;
  auto path = ipc_read_optional_string_arg("defaultPath", call);
  if (!path) return fail(std::move(path).error());
  options.default_path = std::move(*path);
  // The path is checked only when given. An absent path stays nullopt rather than becoming an
  // empty string.
  if (options.default_path) {
    if (auto fits = check_length(cmd, "defaultPath", *options.default_path, DialogLimits::path);
        !fits) {
      return fail(std::move(fits).error());
    }
  }
  return options;
}

// The calling window's shell, which holds its dialogs, or the refusal when it has none.
ShellHandle shell_of(PageInvocation& call) {
  // With no webview or no shell, the refusal is sent here, so callers only return on null and must
  // not reply again.
  ShellHandle shell = call.webview ? call.webview->shell() : nullptr;
  if (!shell) call.reply.err_text("the dialog facility is not available");
  return shell;
}

void message(PageInvocation call, const std::string& default_title) {
  ShellHandle shell = shell_of(call);
  if (!shell) return;
  // The reply slot is copied out because the completion callback may run after `call` is gone.
  ReplySlot reply = call.reply;
  auto options = read_message_options(call, default_title);
  if (!options) {
    reply.err_text(options.error());
    return;
  }
  shell->dialogs().message(std::move(*options), [reply](std::optional<std::string> chosen) mutable {
    // A dismissed dialog gives nullopt, and the page gets null. Otherwise the page gets the chosen
    // label as a JSON string.
    reply.ok_json(text::json_null_or_string(chosen ? &*chosen : nullptr));
  });
}

void open(PageInvocation call) {
  ShellHandle shell = shell_of(call);
  if (!shell) return;
  ReplySlot reply = call.reply;
  auto options = read_file_dialog_options<OpenDialogOptions>(call);
  if (!options) {
    reply.err_text(options.error());
    return;
  }
  // multiple is saved before the options are moved away, because the callback needs it to shape
  // the answer.
  const bool multiple = options->multiple;
  shell->dialogs().open(std::move(*options),
                        [reply, multiple](std::optional<std::vector<std::string>> paths) mutable {
                          // Cancel or an empty selection answers null. With multiple set, the
                          // answer is an array such as ["/a","/b"]. Otherwise it is the first path
                          // alone as a string.
                          if (!paths || paths->empty()) {
                            reply.ok_json("null");
                          } else if (multiple) {
                            std::string out = "[";
                            for (std::size_t i = 0; i < paths->size(); ++i) {
                              if (i) out.push_back(',');
                              text::append_json_string(out, (*paths)[i]);
                            }
                            reply.ok_json(out + "]");
                          } else {
                            reply.ok_json(text::json_string(paths->front()));
                          }
                        });
}

void save(PageInvocation call) {
  ShellHandle shell = shell_of(call);
  if (!shell) return;
  ReplySlot reply = call.reply;
  auto options = read_file_dialog_options<SaveDialogOptions>(call);
  if (!options) {
    reply.err_text(options.error());
    return;
  }
  shell->dialogs().save(std::move(*options), [reply](std::optional<std::string> path) mutable {
    // null when cancelled; otherwise the chosen path as a JSON string.
    reply.ok_json(text::json_null_or_string(path ? &*path : nullptr));
  });
}

}  // namespace

// The page reaches them through the global page interface's dialog functions and the page's own
// alert, which hand-written scripts make.
PluginCommands dialog_plugin(std::string default_title) {
  // default_title is moved into the message handler's capture, and every message call without its
  // own title uses it. None of the three commands names a page function.
  return {
      kDialogPluginName,
      {
          {"message",
           {},
           ReplyHandler([default_title = std::move(default_title)](PageInvocation call) {
             message(std::move(call), default_title);
           })},
          {"open", {}, ReplyHandler(open)},
          {"save", {}, ReplyHandler(save)},
      },
  };
}

Plugin make_dialog_plugin(std::string default_title) {
  // Unlike the core plugins built by make_logic_plugins, this plugin carries its page script.
  return list_plugin(dialog_plugin(std::move(default_title)), dialog_plugin_script());
}

}  // namespace vb::shell::plugins
