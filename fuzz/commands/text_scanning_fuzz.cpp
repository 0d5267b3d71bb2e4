// The block-wise UTF-8 checks and JSON string scanners give what their byte-at-a-time forms give,
// on every input, whole or fed in pieces cut anywhere.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/utf8_lossy_oracle.hpp"
#include "text/json_string.hpp"
#include "text/utf8_check.hpp"
#include "text/utf8_lossy.hpp"

namespace {

// Uses abort rather than assert so a broken property stops the fuzzer in every build mode.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vb;
  // The two cut bytes are needed first; shorter inputs return without testing.
  if (size < 2) return 0;
  // The first two bytes choose where the pieces are cut; the rest is the text.
  const std::size_t cut_a = data[0];
  const std::size_t cut_b = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  // The lane-wise verdict is the reference that the plain check and each checker form below must
  // match.
  const bool valid = vb::text::is_valid_utf8_in_lanes(text);
  check(vb::text::is_valid_utf8(text) == valid);
  for (vb::text::Utf8Form form :
       {vb::text::Utf8Form::table, vb::text::Utf8Form::sse2, vb::text::Utf8Form::avx2}) {
    // Forms the running machine lacks are skipped, so each run tests only the forms it can
    // execute.
    if (!vb::text::utf8_form_available(form)) continue;
    vb::text::Utf8Checker whole(form);
    whole.feed(text);
    check(whole.finish() == valid);
    vb::text::Utf8Checker pieces(form);
    // Cuts are clamped to the text, e.g. cut_a 200 and cut_b 50 on a 120-byte text give pieces of
    // 120, 0 and 0 bytes, so empty pieces and cuts inside a sequence both occur.
    const std::size_t first = std::min(cut_a, text.size());
    const std::size_t second = std::min(first + cut_b, text.size());
    pieces.feed(text.substr(0, first));
    pieces.feed(text.substr(first, second - first));
    pieces.feed(text.substr(second));
    check(pieces.finish() == valid);
  }

  std::string lossy;
  vb::text::append_utf8_lossy(lossy, text);
  check(lossy == vb::test::utf8_lossy_byte_at_a_time(text));
  // The lossy output must be valid UTF-8 whatever the input was.
  check(vb::text::is_valid_utf8(lossy));

  const char* const end = text.data() + text.size();
  // The loop resumes one byte past each run end, stepping over the byte that stopped the run.
  for (const char* p = text.data(); p != end; ++p) {
    const char* run_end = vb::text::json_plain_run_end(p, end);
    check(run_end == vb::text::json_detail::plain_run_end_by_words(p, end));
    p = run_end;
    // Leaving here stops the loop's ++p from moving past end.
    if (p == end) break;
  }
  const std::string json = vb::text::json_string(text);
  // The body size leaves out the two quote marks that json_string adds.
  check(vb::text::json_string_body_size(text) + 2 == json.size());
  std::string room(json.size() - 2, '\0');
  check(vb::text::write_json_string_body(room.data(), room.data() + room.size(), text) ==
        room.data() + room.size());
  check('"' + room + '"' == json);
  // With one byte too little room the writer must return nullptr.
  if (!room.empty()) {
    check(vb::text::write_json_string_body(room.data(), room.data() + room.size() - 1, text) ==
          nullptr);
  }
  return 0;
}
