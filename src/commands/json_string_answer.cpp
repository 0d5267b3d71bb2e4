#include "commands/json_string_answer.hpp"

#include "platform/large_buffer.hpp"
#include "text/json_string.hpp"

namespace vb::commands {

std::string json_string_answer(std::string_view text) {
  const std::size_t body_size = text::json_string_body_size(text);
  std::string answer;
  platform::reserve_large(answer, body_size + 2);
  answer.resize(body_size + 2);
  answer.front() = '"';
  answer.back() = '"';
  text::write_json_string_body(answer.data() + 1, answer.data() + 1 + body_size, text);
  return answer;
}

}  // namespace vb::commands
