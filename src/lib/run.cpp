#include "lib/run.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <variant>

#include "context/app_context.hpp"
#include "context/constants.hpp"
#include "shell/app_builder.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/gtk/gtk_app.hpp"

#if VB_HAVE_COMMANDS
#include "commands/dispatcher.hpp"
#endif

namespace vb::lib {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
// Where the context is built; the failure report names it.
constexpr const char* kContextSourcePosition = "src/context/app_context.cpp";

std::string context_thread_name() {
  return "generated " + std::string(context::kShellName) + " context creation";
}

[[noreturn]] void fail_startup(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::exit(101);
}

struct ContextFailure {
  std::string message;
};

// Shared by run and the start-up thread; run reads it only after joining.
struct ContextSlot {
  std::variant<std::monostate, context::AppContext, ContextFailure> result;
};

struct ContextThreadTask {
  const context::AssetTable* assets;
  std::shared_ptr<ContextSlot> slot;
};

context::ContextLiterals build_literals() {
  context::ContextLiterals literals = context::compiled_in_literals();
#ifdef VB_TEST_START_PAGE
  literals.start_page = VB_TEST_START_PAGE;
#endif
#ifdef VB_TEST_BAD_GRANT_PATTERN
  literals.grant_patterns.loopback_pattern = VB_TEST_BAD_GRANT_PATTERN;
#endif
  return literals;
}

[[maybe_unused]] void* context_thread_main(void* raw) {
  std::unique_ptr<ContextThreadTask> task(static_cast<ContextThreadTask*>(raw));
  const std::string name = context_thread_name();
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());  // the OS keeps 15 bytes
  std::string failure;
  try {
    auto made = context::generate_context_from(*task->assets, build_literals());
    if (made) {
      task->slot->result = std::move(*made);
      return nullptr;
    }
    failure = std::move(made).error();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::fprintf(stderr, "thread '%s' panicked at %s: %s\n", name.c_str(), kContextSourcePosition,
               failure.c_str());
  task->slot->result = ContextFailure{std::move(failure)};
  return nullptr;
}

// The fault builds make the creation or the join step report an error the system can give.
int create_startup_thread(pthread_t* thread, const pthread_attr_t* attributes, void* task) {
#ifdef VB_TEST_THREAD_CREATE_FAILS
  (void)thread;
  (void)attributes;
  (void)task;
  return EAGAIN;
#else
  return pthread_create(thread, attributes, context_thread_main, task);
#endif
}

int join_startup_thread(pthread_t thread) {
#ifdef VB_TEST_THREAD_JOIN_FAILS
  const int joined = pthread_join(thread, nullptr);
  return joined != 0 ? joined : EDEADLK;
#else
  return pthread_join(thread, nullptr);
#endif
}

context::AppContext build_context_on_startup_thread() {
  auto slot = std::make_shared<ContextSlot>();
  auto* task = new ContextThreadTask{&context::packed_local_page(), slot};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  const int created = create_startup_thread(&thread, &attributes, task);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete task;
    fail_startup("unable to create thread with 8MiB stack: " + std::string(std::strerror(created)) +
                 " (os error " + std::to_string(created) + ")");
  }
  const int joined = join_startup_thread(thread);
  if (joined != 0) {
    fail_startup("failed to join on thread: " + std::string(std::strerror(joined)) + " (os error " +
                 std::to_string(joined) + ")");
  }
  if (auto* made = std::get_if<context::AppContext>(&slot->result)) {
    context::AppContext context = std::move(*made);
    slot->result = std::monostate{};
    return context;
  }
  if (std::holds_alternative<ContextFailure>(slot->result)) {
    fail_startup("the generated " + std::string(context::kShellDisplayName) +
                 " `Context` panicked during creation");
  }
  fail_startup("the start-up thread ended without a result");
}

}  // namespace

void run() {
  auto builder = shell::default_app_builder();
  if (!builder) fail_startup(builder.error());

  if (auto registered = shell::register_plugin(*builder, shell::make_dialog_plugin());
      !registered) {
    fail_startup(registered.error());
  }

#if VB_HAVE_COMMANDS
  shell::install_command_handler(*builder, commands::dispatch_command);
#else
  shell::install_command_handler(*builder, [](shell::PageInvocation) { return false; });
#endif

  context::AppContext context = build_context_on_startup_thread();

  auto app = shell::gtk::build_app(std::move(*builder), std::move(context));
  if (!app) {
    fail_startup("erreur lors du lancement de l'application " + std::string(context::kShellName) +
                 ": " + app.error());
  }
  shell::gtk::run_app(std::move(*app));
}

}  // namespace vb::lib
