#pragma once
// The `onChunk` argument: a "__CHANNEL__:ID" reference to a page callback, made into a channel.

#include <string_view>

#include "base/result.hpp"
#include "shell/invocation.hpp"
#include "shell/page_channel.hpp"

namespace vb::chat {

// The channel, or the complete refusal text for the page.
Result<vb::shell::PageChannelRef> read_chunk_channel(std::string_view command, std::string_view key,
                                                     const vb::shell::PageInvocation& call);

}  // namespace vb::chat
