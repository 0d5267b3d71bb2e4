// Runs one command through the dispatcher in a process of its own, so a test controls the
// process arguments and the executable's name, or can kill it halfway. Prints "ok BODY" or
// "err BODY". VB_PROBE_ARGS holds the argument object as JSON text (none: an empty object);
// VB_PROBE_CONTENT_BYTES adds a "content" of that many bytes.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/dispatcher.hpp"

int main() {
  const char* command = std::getenv("VB_PROBE_COMMAND");
  const char* args_text = std::getenv("VB_PROBE_ARGS");
  const char* content_bytes = std::getenv("VB_PROBE_CONTENT_BYTES");
  vb::shell::Json args = args_text ? vb::shell::Json::parse(args_text) : vb::shell::Json::object();
  if (content_bytes) args["content"] = std::string(std::strtoull(content_bytes, nullptr, 10), 'n');
  std::string printed = "unanswered";
  vb::shell::ReplySlot reply([&](vb::shell::InvokeResponse response) {
    printed = (response.ok ? "ok " : "err ") + response.body;
  });
  const bool served = vb::commands::dispatch_command(
      vb::shell::PageInvocation{command ? command : "", std::move(args), nullptr, {}, reply});
  std::fputs(served ? printed.c_str() : "not served", stdout);
  return 0;
}
