#pragma once
// The native dialog facility as commands and the dialog plugin reach it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vb::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for all files
};

struct OpenDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  bool directory = false;
  bool multiple = false;
  bool can_create_directories = true;
  std::optional<std::string> default_path;
};

struct SaveDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool can_create_directories = true;
};

enum class MessageKind { info, warning, error };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  // Button labels; empty means a single "Ok".
  std::vector<std::string> buttons;
};

// Dialogs are created on the main loop and never block it; `done` runs once, on any thread.
// An empty answer is cancel, failure, or a choice without a local path.
class DialogFacility {
 public:
  virtual ~DialogFacility() = default;
  virtual void open(OpenDialogOptions options,
                    std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void save(SaveDialogOptions options,
                    std::function<void(std::optional<std::string>)> done) = 0;
  // Answers the label of the button chosen, or nothing when the dialog was closed.
  virtual void message(MessageDialogOptions options,
                       std::function<void(std::optional<std::string>)> done) = 0;
};

// What a command reaches through its ShellHandle.
class ShellServices {
 public:
  virtual ~ShellServices() = default;
  virtual DialogFacility& dialogs() = 0;
};

using ShellHandle = std::shared_ptr<ShellServices>;

}  // namespace vb::shell
