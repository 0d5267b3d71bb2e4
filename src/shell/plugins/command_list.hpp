#pragma once
// A plugin as the list of its commands: each command's name, the page function that reaches it
// and its handler. The plugin's handler, the page script's plain functions and the check against
// the grants all come from this one list.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "shell/plugin.hpp"

namespace vb::shell::plugins {

// Answers with JSON.
using JsonHandler = std::function<Result<Json>(const PageInvocation&)>;
// Answers with raw bytes (held in a string, as the reply sends them), which the page receives as
// an ArrayBuffer.
using BytesHandler = std::function<Result<std::string>(const PageInvocation&)>;
// Answers through the call's reply itself, at once or later.
using ReplyHandler = std::function<void(PageInvocation)>;
using Handler = std::variant<JsonHandler, BytesHandler, ReplyHandler>;

// The function `name` of the plugin's page object. Its parameters fill the argument keys
// `params` in order, a last key written "...key" taking the rest as a list; without params it
// hands on its one argument, an object of arguments, as it is. No name: the page script makes no
// plain function for the command (a hand-written one reaches it, or none does).
struct PageFunction {
  PageFunction() = default;
  PageFunction(std::string_view function, std::vector<std::string_view> keys = {})
      : name(function), params(std::move(keys)) {}
  std::string_view name;
  std::vector<std::string_view> params;
};

struct CommandRecord {
  std::string_view name;
  PageFunction page;
  Handler handler;
};

struct PluginCommands {
  std::string_view plugin;
  std::vector<CommandRecord> commands;
};

// "plugin:NAME|COMMAND".
std::string command_key(std::string_view plugin, std::string_view command);

// Serves exactly the listed commands; each call is answered exactly once.
Plugin list_plugin(PluginCommands list, std::string_view page_script = {});

}  // namespace vb::shell::plugins
