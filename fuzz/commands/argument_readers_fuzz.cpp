// Payload bytes as the page could send them: a JSON text when it parses, else a bytes payload.
// Every argument read must give a value or the invalid-args text, and every served call must be
// answered exactly once.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "shell/ipc_args.hpp"

namespace {

struct Read {
  std::string_view command;
  std::string_view key;
  bool boolean;
};

constexpr Read kReads[] = {
    {"read_text_file", "path", false},     {"write_text_file", "path", false},
    {"write_text_file", "content", false}, {"rename_path", "oldPath", false},
    {"rename_path", "newPath", false},     {"ollama_chat", "url", false},
    {"ollama_chat", "stream", true},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vb::shell::Json;
  vb::shell::Payload payload;
  Json parsed = Json::parse(data, data + size, nullptr, false);
  if (parsed.is_discarded()) {
    payload = vb::shell::Bytes(data, data + size);
  } else {
    payload = std::move(parsed);
  }

  vb::shell::PageInvocation call{"", payload, nullptr, {}, {}};
  for (const auto& read : kReads) {
    call.command = read.command;
    if (read.boolean) {
      auto value = vb::shell::ipc_read_bool_arg(read.key, call);
      if (!value && value.error().rfind("invalid args `", 0) != 0) std::abort();
    } else {
      auto value = vb::shell::ipc_read_string_arg(read.key, call);
      if (!value && value.error().rfind("invalid args `", 0) != 0) std::abort();
    }
  }

  // Commands that only look: the payload's path reaches the system's status query.
  for (const char* command : {"dir_exists", "path_exists"}) {
    int answers = 0;
    vb::shell::ReplySlot reply([&](vb::shell::InvokeResponse) { ++answers; });
    if (!vb::commands::dispatch_command(
            vb::shell::PageInvocation{command, payload, nullptr, {}, reply}) ||
        answers != 1) {
      std::abort();
    }
  }
  return 0;
}
