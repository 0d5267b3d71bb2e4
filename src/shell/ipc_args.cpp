/*
 * Reads named arguments out of a call's payload and builds refusal texts for missing or mistyped
 * ones. Required readers go through ipc_arg_value, optional ones through ipc_optional_arg_value.
 * Each then checks the exact JSON type and wraps any reason with invalid_args_text. The reply
 * helpers turn a command's Status or Result into an ok JSON text or an error text on the
 * ReplySlot.
 */
#include "shell/ipc_args.hpp"

#include <charconv>
#include <cstdio>

#include "text/json_string.hpp"

namespace vb::shell {

namespace {

// The text between double quotes with '"', '\' and control characters escaped.
std::string quoted_debug(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", u);
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string shortest_double(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // Shortest text that reads back to the same double, e.g. 1.5 gives "1.5"; if to_chars fails the
  // text is empty.
  return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // read_json stores negative integers as signed and the others as unsigned, so both cases print
    // the same "integer" wording.
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + shortest_double(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quoted_debug(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Any remaining Json type is described as "bytes".
    default:
      return "bytes";
  }
}

Result<const Json*> ipc_arg_value(std::string_view key, const PageInvocation& call) {
  if (std::holds_alternative<Bytes>(call.payload)) {
    return fail("command " + call.command + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  const Json& payload = std::get<Json>(call.payload);
  // A payload that is not an object, such as an array, gets the same missing-key reason as an
  // absent key. A present null counts as found here and then fails the caller's type check.
  if (payload.is_object()) {
    auto it = payload.find(std::string(key));
    if (it != payload.end()) return &*it;
  }
  return fail("command " + call.command + " missing required key " + std::string(key));
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

std::string invalid_type_reason(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

Result<std::string_view> ipc_read_string_arg_view(std::string_view key,
                                                  const PageInvocation& call) {
  auto value = ipc_arg_value(key, call);
  // The reason is wrapped, e.g. "invalid args `path` for command `open`: command open missing
  // required key path".
  if (!value) return fail(invalid_args_text(call.command, key, value.error()));
  const Json& v = **value;
  if (!v.is_string())
    return fail(invalid_args_text(call.command, key, invalid_type_reason(v, "a string")));
  // The view points into the payload's own string; see the header for its lifetime.
  return std::string_view(v.get_ref<const std::string&>());
}

Result<std::string> ipc_read_string_arg(std::string_view key, const PageInvocation& call) {
  auto text = ipc_read_string_arg_view(key, call);
  if (!text) return fail(std::move(text).error());
  return std::string(*text);
}

Result<bool> ipc_read_bool_arg(std::string_view key, const PageInvocation& call) {
  auto value = ipc_arg_value(key, call);
  if (!value) return fail(invalid_args_text(call.command, key, value.error()));
  const Json& v = **value;
  if (!v.is_boolean()) {
    return fail(invalid_args_text(call.command, key, invalid_type_reason(v, "a boolean")));
  }
  return v.get<bool>();
}

Result<std::uint64_t> ipc_read_u64_arg(std::string_view key, const PageInvocation& call) {
  auto value = ipc_arg_value(key, call);
  if (!value) return fail(invalid_args_text(call.command, key, value.error()));
  const Json& v = **value;
  // Only unsigned JSON integers pass. -1 gives "invalid type: integer `-1`, expected a u64", and
  // 2.0 fails as a floating point value.
  if (!v.is_number_unsigned()) {
    return fail(invalid_args_text(call.command, key, invalid_type_reason(v, "a u64")));
  }
  return v.get<std::uint64_t>();
}

Result<const Json*> ipc_optional_arg_value(std::string_view key, const PageInvocation& call) {
  if (const auto* object = std::get_if<Json>(&call.payload)) {
    // A payload that is not an object counts as the key being absent, not as an error.
    if (!object->is_object()) return static_cast<const Json*>(nullptr);
    auto it = object->find(std::string(key));
    if (it == object->end() || it->is_null()) return static_cast<const Json*>(nullptr);
    return &*it;
  }
  // Reached only for a bytes payload; ipc_arg_value is called just for its bytes-payload reason
  // text.
  auto value = ipc_arg_value(key, call);  // the bytes-payload reason
  return fail(invalid_args_text(call.command, key, value.error()));
}

Result<std::optional<std::string>> ipc_read_optional_string_arg(std::string_view key,
                                                                const PageInvocation& call) {
  auto value = ipc_optional_arg_value(key, call);
  if (!value) return fail(std::move(value).error());
  // Absent or null gives a successful empty optional.
  if (!*value) return std::optional<std::string>();
  if (!(*value)->is_string()) {
    return fail(invalid_args_text(call.command, key, invalid_type_reason(**value, "a string")));
  }
  return std::optional<std::string>((*value)->get<std::string>());
}

Result<std::optional<bool>> ipc_read_optional_bool_arg(std::string_view key,
                                                       const PageInvocation& call) {
  auto value = ipc_optional_arg_value(key, call);
  if (!value) return fail(std::move(value).error());
  if (!*value) return std::optional<bool>();
  if (!(*value)->is_boolean()) {
    return fail(invalid_args_text(call.command, key, invalid_type_reason(**value, "a boolean")));
  }
  return std::optional<bool>((*value)->get<bool>());
}

void ipc_reply_unit(ReplySlot& reply, const Status<>& result) {
  if (result) {
    // A unit success answers the JSON literal null.
    reply.ok_json("null");
  } else {
    reply.err_text(result.error());
  }
}

void ipc_reply_bool(ReplySlot& reply, const Result<bool>& result) {
  if (result) {
    reply.ok_json(*result ? "true" : "false");
  } else {
    reply.err_text(result.error());
  }
}

void ipc_reply_string(ReplySlot& reply, const Result<std::string>& result) {
  if (result) {
    // A string result is sent as a quoted, escaped JSON string.
    reply.ok_json(text::json_string(*result));
  } else {
    reply.err_text(result.error());
  }
}

}  // namespace vb::shell
