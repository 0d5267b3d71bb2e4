#pragma once
// Filling the bridge template once per run.

#include <string>
#include <string_view>

namespace vb::shell {

inline constexpr std::string_view kPrepareMessagePlaceholder = "@@prepare_message@@";
inline constexpr std::string_view kOsNamePlaceholder = "@@os_name@@";
inline constexpr std::string_view kChannelFetchPlaceholder = "@@channel_fetch_command@@";
inline constexpr std::string_view kInvokeKeyPlaceholder = "@@invoke_key@@";

inline constexpr std::string_view kArgumentLimitPlaceholder = "@@argument_limit@@";
inline constexpr std::string_view kArgumentLimitTextPlaceholder = "@@argument_limit_text@@";
inline constexpr std::string_view kHeadLimitPlaceholder = "@@head_limit@@";
inline constexpr std::string_view kInlineBodyLimitPlaceholder = "@@inline_body_limit@@";

// The build's operating system as the page sees it.
#if defined(_WIN32)
inline constexpr std::string_view kOsName = "windows";
#else
inline constexpr std::string_view kOsName = "linux";
#endif

// JSON.parse('<text as a JSON string>') with every backslash and single quote escaped.
std::string js_json_parse_expression(std::string_view text);

// Replaces every occurrence of each placeholder, in this order: the message-preparing function
// (as script text), the OS name, the channel-fetch command and the invoke key (each as
// js_json_parse_expression).
std::string fill_bridge_template(std::string_view bridge_template,
                                 std::string_view prepare_message_function,
                                 std::string_view os_name, std::string_view channel_fetch_command,
                                 std::string_view invoke_key);

// The isolated script with the shell's limits filled in: the argument limit (a number), its
// failure text (as js_json_parse_expression), the head limit and the transport's
// `inline_body_limit`, past which a body waits for its call to be admitted (numbers).
std::string fill_isolated_bridge(std::string_view isolated_template, std::size_t inline_body_limit);

}  // namespace vb::shell
