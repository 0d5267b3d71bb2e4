#pragma once
// The page's local chat command: posts a conversation to a local model server and streams the
// answer back, piece by piece through a page channel, then answers with the whole text. One call
// reads the arguments, drives the chat run through the HTTP client's events and answers once. The
// pieces a run hands the page, its end marker and the answer always leave in that order.

#include <functional>

#include "chat/ollama_chat_state.hpp"
#include "shell/invocation.hpp"

namespace vb::chat {

struct ChatEnvironment {
  HttpClientFactory make_client;
  // Runs a step of the task later, on some worker.
  std::function<void(std::function<void()>)> executor;
};

// The platform's client and the shell's async run time.
ChatEnvironment default_chat_environment();

// Reads the five arguments on the calling thread; a refusal is answered at once. Otherwise starts
// the run there and returns; the run goes on in steps given to `env.executor`.
void run_chat_call(vb::shell::PageInvocation call, ChatEnvironment env);

// Runs one chat call. Returns at once: the request waits on the chat I/O thread, so any number of
// chats can be waiting without holding a worker. Answers `call.reply` exactly once.
void ollama_chat_invoke(vb::shell::PageInvocation call);

}  // namespace vb::chat
