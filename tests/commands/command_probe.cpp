// Runs one command through the dispatcher in a process of its own, so a test controls the
// process arguments and the executable's name. Prints "ok BODY" or "err BODY".

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/dispatcher.hpp"

int main() {
  const char* command = std::getenv("VB_PROBE_COMMAND");
  std::string printed = "unanswered";
  vb::shell::ReplySlot reply([&](vb::shell::InvokeResponse response) {
    printed = (response.ok ? "ok " : "err ") + response.body;
  });
  const bool served = vb::commands::dispatch_command(vb::shell::PageInvocation{
      command ? command : "", vb::shell::Json::object(), nullptr, {}, reply});
  std::fputs(served ? printed.c_str() : "not served", stdout);
  return 0;
}
