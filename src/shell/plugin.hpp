#pragma once
// A plugin of the shell: commands reached as "plugin:NAME|COMMAND", and a page script.

#include <functional>
#include <string>
#include <string_view>

#include "shell/invocation.hpp"

namespace vb::shell {

struct Plugin {
  std::string name;
  // Injected into every frame after the bridge.
  std::string_view page_script;
  // Gets the call with `command` holding the part after "|"; false when it serves no such command.
  std::function<bool(PageInvocation)> handler;
};

}  // namespace vb::shell
