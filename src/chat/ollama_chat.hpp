#pragma once
// The page's local chat command: posts a conversation to a local model server and streams the
// answer back, piece by piece through a page channel, then answers with the whole text.

#include "shell/invocation.hpp"

namespace vb::chat {

// Runs one chat call. Returns at once: the request waits on the chat I/O thread, so any number of
// chats can be waiting without holding a worker. Answers `call.reply` exactly once.
void ollama_chat_invoke(vb::shell::PageInvocation call);

}  // namespace vb::chat
