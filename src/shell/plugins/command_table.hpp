#pragma once
// A plugin as a table of commands, each returning its answer; the table answers exactly once.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/plugin.hpp"

namespace vb::shell::plugins {

using Command = std::function<Result<Json>(const PageInvocation&)>;
using CommandTable = std::map<std::string, Command, std::less<>>;
// Commands whose answer is raw bytes (held in a string, as the reply sends them), which the page
// receives as an ArrayBuffer.
using BytesCommand = std::function<Result<std::string>(const PageInvocation&)>;
using BytesCommandTable = std::map<std::string, BytesCommand, std::less<>>;

Plugin table_plugin(std::string name, CommandTable commands, BytesCommandTable bytes_commands = {});

}  // namespace vb::shell::plugins
