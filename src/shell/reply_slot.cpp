#include "shell/reply_slot.hpp"

#include <cstdio>
#include <cstdlib>

#include "text/json_string.hpp"

namespace vb::shell {

void ReplySlot::err_text(std::string_view text) {
  err_json(text::json_string(text));
}

void ReplySlot::send(InvokeResponse response) {
  if (!state_) return;
  if (state_->answered.exchange(true)) {
    // A second answer is a programming error: stop loudly rather than confuse the page.
    std::fputs("assertion failed: a page call was answered twice\n", stderr);
    std::abort();
  }
  if (state_->responder) state_->responder(std::move(response));
}

}  // namespace vb::shell
