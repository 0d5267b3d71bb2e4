/*
 * Turns the `onChunk` argument of a call into a page channel. The argument must be present, must
 * be a JSON string and must parse as a channel id. Each failure becomes the complete refusal text,
 * and a success binds the id to the call's webview.
 */
#include "chat/chunk_channel.hpp"

#include "shell/ipc_args.hpp"

namespace vb::chat {

Result<vb::shell::PageChannelRef> read_chunk_channel(std::string_view command, std::string_view key,
                                                     const vb::shell::PageInvocation& call) {
  using namespace vb::shell;
  auto value = ipc_arg_value(key, call);
  if (!value) return fail(invalid_args_text(command, key, value.error()));
  const Json& v = **value;
  if (!v.is_string())
    return fail(invalid_args_text(command, key, invalid_type_reason(v, "a string")));
  const auto& text = v.get_ref<const std::string&>();
  const auto id = ipc_channel_id_parse(text);
  if (!id) {
    return fail("invalid channel value `" + text + "`, expected a string in the `" +
                std::string(kChannelPrefix) + "ID` format");
  }
  return std::make_shared<PageChannel>(call.webview, *id);
}

}  // namespace vb::chat
