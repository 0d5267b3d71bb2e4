/*
 * Runs the program's start-up. It prepares the shell builder and command handler, then builds the
 * context on a dedicated thread with an 8 MiB stack. It then registers the dialog plugin with the
 * product name, and builds and runs the application. The context thread writes its result into a
 * shared ContextSlot, which the caller reads only after the join. Seams can replace the start
 * page, the loopback grant pattern and the thread runner. A failed step prints a report to stderr
 * and exits with code 101.
 */
#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "commands/dispatcher.hpp"
#include "context/app_context.hpp"
#include "context/packed_local_page.hpp"
#include "platform/os_error.hpp"
#include "platform/startup_thread.hpp"
#include "shell/app_builder.hpp"
#include "shell/app_context.hpp"
#include "shell/application.hpp"
#include "shell/plugins/dialog_plugin.hpp"
#include "shell/shell_names.hpp"

namespace vb::lib {
namespace {

// 8 * 1024 * 1024 = 8,388,608 bytes; the create-failure message calls it 8MiB, so the two must
// change together.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
// Where the context is built; the failure report names it.
constexpr const char* kContextSourcePosition = "src/context/app_context.cpp";

std::string context_thread_name() {
  return "generated " + std::string(shell::kShellName) + " context creation";
}

[[noreturn]] void fail_startup(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  // exit rather than abort, so static destructors and atexit handlers still run.
  std::exit(101);
}

struct ContextFailure {
  std::string message;
};

// Filled by the start-up thread; read only after it has been joined.
struct ContextSlot {
  std::variant<std::monostate, shell::AppContext, ContextFailure> result;
};

// Starts from the compiled-in literals and overrides only the texts a seam sets; the window and
// maker grant patterns stay compiled in.
context::ContextLiterals build_literals(const StartupSeams& seams) {
  context::ContextLiterals literals = context::compiled_in_literals();
  if (seams.start_page) literals.start_page = *seams.start_page;
  if (seams.loopback_grant_pattern) {
    literals.grant_patterns.loopback_pattern = *seams.loopback_grant_pattern;
  }
  return literals;
}

void build_context(const shell::AssetTable& assets, const context::ContextLiterals& literals,
                   ContextSlot& slot) {
  const std::string name = context_thread_name();
  std::string failure;
  // Returned errors and thrown exceptions both end up in the same report line and in the slot.
  try {
    auto made = context::generate_context_from(assets, literals);
    if (made) {
      slot.result = std::move(*made);
      return;
    }
    failure = std::move(made).error();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  // For instance "thread '<name>' panicked at src/context/app_context.cpp: <message>".
  std::fprintf(stderr, "thread '%s' panicked at %s: %s\n", name.c_str(), kContextSourcePosition,
               failure.c_str());
  slot.result = ContextFailure{std::move(failure)};
}

shell::AppContext build_context_on_startup_thread(const StartupSeams& seams) {
  // Shared with the thread, which may outlive a failed wait.
  auto slot = std::make_shared<ContextSlot>();
  // The lambda takes the table by pointer, the slot by shared pointer and the literals by value,
  // so it needs nothing from this frame.
  const shell::AssetTable* assets = &context::packed_local_page();
  auto ran = seams.run_startup_thread(context_thread_name(), kContextStackSize,
                                      [slot, assets, literals = build_literals(seams)] {
                                        build_context(*assets, literals, *slot);
                                      });
  // A failure to create or to join ends start-up; the step picks the message and the OS error code
  // supplies the reason.
  if (!ran) {
    const std::string reason = platform::os_error_text(ran.error().code);
    fail_startup(ran.error().step == platform::StartupThreadStep::create
                     ? "unable to create thread with 8MiB stack: " + reason
                     : "failed to join on thread: " + reason);
  }
  // Moves the context out and resets the slot, so the thread's share of the slot no longer holds
  // it.
  if (auto* made = std::get_if<shell::AppContext>(&slot->result)) {
    shell::AppContext context = std::move(*made);
    slot->result = std::monostate{};
    return context;
  }
  // The thread has already printed the failure text; this report only names the panic.
  if (std::holds_alternative<ContextFailure>(slot->result)) {
    fail_startup("the generated " + std::string(shell::kShellDisplayName) +
                 " `Context` panicked during creation");
  }
  // Reached when the thread joined without storing anything, leaving monostate.
  fail_startup("the start-up thread ended without a result");
}

}  // namespace

void run(const StartupSeams& seams) {
  auto builder = shell::default_app_builder();
  if (!builder) fail_startup(builder.error());

  // The handler is installed before the context exists; dispatch_command does not come from the
  // context.
  shell::install_command_handler(*builder, commands::dispatch_command);

  shell::AppContext context = build_context_on_startup_thread(seams);

  // The dialog plugin needs the product name, so it is registered only after the context is built.
  if (auto registered = shell::register_plugin(
          *builder, shell::plugins::make_dialog_plugin(context.product.name));
      !registered) {
    fail_startup(registered.error());
  }

  // Both the builder and the context are moved in and are not used afterwards.
  auto app = shell::build_app(std::move(*builder), std::move(context));
  if (!app) {
    fail_startup("erreur lors du lancement de l'application " + std::string(shell::kShellName) +
                 ": " + app.error());
  }
  shell::run_app(std::move(*app));
}

}  // namespace vb::lib
