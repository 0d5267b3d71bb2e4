/*
 * Builds the quoted JSON string of a long text in two passes over the same parts, each run in
 * parallel. The first pass measures the escaped size of every part. Running sums turn those sizes
 * into each part's offset, and the second pass writes each part into its own slice of one buffer.
 */
#include "commands/json_string_answer.hpp"

#include <algorithm>
#include <vector>

#include "platform/large_buffer.hpp"
#include "platform/parallel_blocks.hpp"
#include "text/json_string.hpp"

namespace vb::commands {

std::string json_string_answer(std::string_view text, std::size_t parts) {
  if (parts == 0) parts = platform::parts_for(text.size());
  // Parts are kept between one and the text's length: an empty text still gets one empty part.
  parts = std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(text.size(), 1));
  auto part_of = [&](std::size_t k) {
    const std::size_t begin = platform::part_start(text.size(), parts, k);
    return text.substr(begin, platform::part_start(text.size(), parts, k + 1) - begin);
  };
  // Escapes are byte by byte, so the parts may cut the text anywhere.
  std::vector<std::size_t> sizes(parts);
  platform::run_parts(parts,
                      [&](std::size_t k) { sizes[k] = text::json_string_body_size(part_of(k)); });
  // Offsets start at 1 to leave the opening quote. With 'a"b' in one part the body is 4 bytes, so
  // starts is {1, 5} and the answer is 6 bytes.
  std::vector<std::size_t> starts(parts + 1, 1);
  for (std::size_t k = 0; k < parts; ++k) starts[k + 1] = starts[k] + sizes[k];
  std::string answer;
  platform::reserve_large(answer, starts[parts] + 1);
  // The quotes and the parts' slices cover every byte of the resized string.
  answer.resize(starts[parts] + 1);
  answer.front() = '"';
  answer.back() = '"';
  platform::run_parts(parts, [&](std::size_t k) {
    text::write_json_string_body(answer.data() + starts[k], answer.data() + starts[k + 1],
                                 part_of(k));
  });
  return answer;
}

}  // namespace vb::commands
