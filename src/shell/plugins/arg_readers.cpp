/*
 * Reads typed arguments of a page call: each reader fetches the raw value through the shell's
 * ipc_arg_value or ipc_optional_arg_value, then checks its shape. Every failure becomes the
 * shell's invalid-args text naming the command and key, with invalid_type_reason comparing what
 * was found against what was expected.
 */
#include "shell/plugins/arg_readers.hpp"

#include <limits>

#include "shell/ipc_args.hpp"

namespace vb::shell::plugins {
namespace {

Unexpected<std::string> refuse(std::string_view command, std::string_view key, const Json& found,
                               std::string_view expected) {
  return fail(invalid_args_text(command, key, invalid_type_reason(found, expected)));
}

Result<std::uint32_t> as_u32(std::string_view command, std::string_view key, const Json& v) {
  // Only unsigned JSON integers pass: negatives and floats such as 1.0 are refused, and so is
  // 4294967296 as too large.
  if (!v.is_number_unsigned() ||
      v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return refuse(command, key, v, "a u32");
  }
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

}  // namespace

Result<const Json*> read_value(std::string_view command, std::string_view key,
                               const PageInvocation& call) {
  auto value = ipc_arg_value(key, call);
  // The shell's reason is wrapped with this command and key.
  if (!value) return fail(invalid_args_text(command, key, value.error()));
  return *value;
}

Result<std::uint32_t> read_u32(std::string_view command, std::string_view key,
                               const PageInvocation& call) {
  auto value = read_value(command, key, call);
  if (!value) return fail(std::move(value).error());
  return as_u32(command, key, **value);
}

Result<std::optional<std::uint32_t>> read_optional_u32(std::string_view command,
                                                       std::string_view key,
                                                       const PageInvocation& call) {
  auto value = ipc_optional_arg_value(key, call);
  if (!value) return fail(std::move(value).error());
  // An absent key yields an empty optional, not an error; a present value must still be a u32.
  if (!*value) return std::optional<std::uint32_t>();
  auto number = as_u32(command, key, **value);
  if (!number) return fail(std::move(number).error());
  return std::optional<std::uint32_t>(*number);
}

Result<double> read_f64(std::string_view command, std::string_view key,
                        const PageInvocation& call) {
  auto value = read_value(command, key, call);
  if (!value) return fail(std::move(value).error());
  // Any JSON number, integers included, is read as a double.
  if (!(*value)->is_number()) return refuse(command, key, **value, "f64");
  return (*value)->get<double>();
}

Result<std::vector<std::string>> read_string_list(std::string_view command, std::string_view key,
                                                  const PageInvocation& call) {
  auto value = read_value(command, key, call);
  if (!value) return fail(std::move(value).error());
  const Json& list = **value;
  if (!list.is_array()) return refuse(command, key, list, "a sequence");
  std::vector<std::string> out;
  for (const Json& item : list) {
    // The first non-string item refuses the whole list, reported with that item's type.
    if (!item.is_string()) return refuse(command, key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<std::uint8_t>> read_byte_list(std::string_view command, std::string_view key,
                                                 const PageInvocation& call) {
  auto value = read_value(command, key, call);
  if (!value) return fail(std::move(value).error());
  const Json& list = **value;
  if (!list.is_array()) return refuse(command, key, list, "a sequence");
  std::vector<std::uint8_t> out;
  out.reserve(list.size());
  for (const Json& item : list) {
    // Each item must be an unsigned integer no larger than 255, so -1, 256 or 1.5 refuse the whole
    // list.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return refuse(command, key, item, "u8");
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return out;
}

}  // namespace vb::shell::plugins
