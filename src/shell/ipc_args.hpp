#pragma once
// Argument readers shared by every command: lookup by key, exact JSON types, invalid-args texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace vb::shell {

// How the JSON reader describes a value it refuses: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"...\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// Finds the argument `key`. The error is the reason only ("command C missing required key K", or
// the bytes-payload reason).
Result<const Json*> ipc_arg_value(std::string_view key, const PageInvocation& call);

// The complete refusal text: "invalid args `KEY` for command `CMD`: REASON".
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);

// "invalid type: <found>, expected <expected>"
std::string invalid_type_reason(const Json& found, std::string_view expected);

// Read a string / boolean argument of the call's command; the error is already the complete
// invalid-args text.
Result<std::string> ipc_read_string_arg(std::string_view key, const PageInvocation& call);
// The same without a copy, for large texts: the view lives as long as `call`'s payload.
Result<std::string_view> ipc_read_string_arg_view(std::string_view key, const PageInvocation& call);
Result<bool> ipc_read_bool_arg(std::string_view key, const PageInvocation& call);
Result<std::uint64_t> ipc_read_u64_arg(std::string_view key, const PageInvocation& call);

// Optional arguments: an absent key, a null value or a payload that is not an object give nothing;
// a bytes payload and a value of the wrong type are refused with the complete invalid-args text.
Result<const Json*> ipc_optional_arg_value(std::string_view key, const PageInvocation& call);
Result<std::optional<std::string>> ipc_read_optional_string_arg(std::string_view key,
                                                                const PageInvocation& call);
Result<std::optional<bool>> ipc_read_optional_bool_arg(std::string_view key,
                                                       const PageInvocation& call);

// Answer helpers: a command result of each kind, success or failure text.
void ipc_reply_unit(ReplySlot& reply, const Status<>& result);
void ipc_reply_bool(ReplySlot& reply, const Result<bool>& result);
void ipc_reply_string(ReplySlot& reply, const Result<std::string>& result);

}  // namespace vb::shell
