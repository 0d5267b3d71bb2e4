#include "commands/dialog_commands.hpp"

#include <future>
#include <memory>
#include <optional>

#include "shell/dialogs.hpp"
#include "text/json_string.hpp"
#include "text/utf8_lossy.hpp"

namespace vb::commands {

namespace {

// Shows the dialog and waits for it; nothing when cancelled, failed or left without a local path.
std::optional<std::string> pick(const shell::PageInvocation& call,
                                shell::OpenDialogOptions options) {
  shell::ShellHandle handle = call.webview ? call.webview->shell() : nullptr;
  if (!handle) return std::nullopt;
  auto picked = std::make_shared<std::promise<std::optional<std::string>>>();
  auto result = picked->get_future();
  // Only the request holds the promise, so a request dropped unanswered breaks it.
  handle->dialogs().open(std::move(options), [picked = std::move(picked)](
                                                 std::optional<std::vector<std::string>> paths) {
    std::optional<std::string> path;
    if (paths && !paths->empty()) path = std::move(paths->front());
    picked->set_value(std::move(path));
  });
  handle.reset();
  try {
    auto path = result.get();
    if (path) return text::utf8_lossy(*path);
    return std::nullopt;
  } catch (const std::future_error&) {
    // The facility dropped the request without an answer (the application is closing).
    return std::nullopt;
  }
}

void answer(shell::PageInvocation call, const std::optional<std::string>& chosen) {
  std::string body = text::json_null_or_string(chosen ? &*chosen : nullptr);
  shell::ReplySlot reply = std::move(call.reply);
  call = shell::PageInvocation{};  // nothing of the call is held past its answer
  reply.ok_json(std::move(body));
}

}  // namespace

void pick_open_path_task(shell::PageInvocation call) {
  shell::OpenDialogOptions options;
  options.title = "Ouvrir un fichier";
  options.filters = {{"Notes", {"md", "markdown", "txt"}}, {"Tous les fichiers", {"*"}}};
  auto chosen = pick(call, std::move(options));
  answer(std::move(call), chosen);
}

void pick_directory_task(shell::PageInvocation call) {
  shell::OpenDialogOptions options;
  options.title = "Choisir un dossier de notes";
  options.directory = true;
  auto chosen = pick(call, std::move(options));
  answer(std::move(call), chosen);
}

}  // namespace vb::commands
