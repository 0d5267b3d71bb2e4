/*
 * Fills script templates by plain text substitution. replace_all puts a value in place of each
 * occurrence of a placeholder. Strings go through js_json_parse_expression, so the script receives
 * them as JavaScript string values, while numbers are written as decimal text.
 */
#include "shell/bridge_script.hpp"

#include "shell/argument_limit.hpp"
#include "shell/call_head.hpp"
#include "text/json_string.hpp"

namespace vb::shell {
namespace {

// The search resumes in the original text just after each match, so a value that contains the
// placeholder is never replaced again; for example, "a@@x@@b" with value "1" gives "a1b".
std::string replace_all(std::string text, std::string_view placeholder, std::string_view value) {
  std::string out;
  // This reserves room for one replacement; further replacements make the string grow as needed.
  out.reserve(text.size() + value.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, from)) {
    out.append(text, from, at - from);
    out.append(value);
    from = at + placeholder.size();
  }
  out.append(text, from);
  return out;
}

}  // namespace

// JSON-encodes the text, then escapes it again for a single-quoted JavaScript literal.
std::string js_json_parse_expression(std::string_view text) {
  const std::string json = text::json_string(text);
  std::string out = "JSON.parse('";
  for (char c : json) {
    // For example, a JSON escape `\n` becomes `\\n`, which the JavaScript literal turns back into
    // `\n` before JSON.parse reads it.
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out += "')";
  return out;
}

std::string fill_bridge_template(std::string_view bridge_template,
                                 std::string_view prepare_message_function,
                                 std::string_view os_name, std::string_view channel_fetch_command,
                                 std::string_view invoke_key) {
  std::string script(bridge_template);
  // The function text goes in first, so any later placeholder inside it is filled as well; the
  // invoke key goes in last, so its text is never searched.
  script = replace_all(std::move(script), kPrepareMessagePlaceholder, prepare_message_function);
  script = replace_all(std::move(script), kOsNamePlaceholder, js_json_parse_expression(os_name));
  script = replace_all(std::move(script), kChannelFetchPlaceholder,
                       js_json_parse_expression(channel_fetch_command));
  script =
      replace_all(std::move(script), kInvokeKeyPlaceholder, js_json_parse_expression(invoke_key));
  return script;
}

std::string fill_isolated_bridge(std::string_view isolated_template,
                                 std::size_t inline_body_limit) {
  std::string script(isolated_template);
  script =
      replace_all(std::move(script), kArgumentLimitPlaceholder, std::to_string(kArgumentLimit));
  script = replace_all(std::move(script), kArgumentLimitTextPlaceholder,
                       js_json_parse_expression(argument_limit_text()));
  script = replace_all(std::move(script), kHeadLimitPlaceholder, std::to_string(kHeadTextLimit));
  script = replace_all(std::move(script), kInlineBodyLimitPlaceholder,
                       std::to_string(inline_body_limit));
  return script;
}

}  // namespace vb::shell
