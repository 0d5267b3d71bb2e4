#pragma once
// The task of one chat call: reads the arguments, drives the chat run through the HTTP client's
// events and answers the call once. The pieces a run hands the page, its end marker and the answer
// always leave in that order.

#include <functional>

#include "chat/chat_run.hpp"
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

}  // namespace vb::chat
