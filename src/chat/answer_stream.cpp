#include "chat/answer_stream.hpp"

#include <optional>

#include "chat/answer_line_scan.hpp"
#include "text/code_point.hpp"
#include "text/white_space.hpp"

namespace vb::chat {

namespace {

// The length of the character a byte starts; 0 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may stand at `position` (1 to 3) of a character that `lead` starts.
bool continues(unsigned char lead, std::size_t position, unsigned char byte) {
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (position == 1) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  }
  return byte >= lower && byte <= upper;
}

}  // namespace

std::size_t incomplete_utf8_tail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto lead = static_cast<unsigned char>(bytes[size - back]);
    if (lead >= 0x80 && lead <= 0xBF) continue;  // a continuation byte: look further back
    if (sequence_length(lead) <= back) return 0;
    for (std::size_t k = 1; k < back; ++k) {
      if (!continues(lead, k, static_cast<unsigned char>(bytes[size - back + k]))) return 0;
    }
    return back;
  }
  return 0;
}

std::size_t LineSplitter::complete_carry(std::string_view chunk) {
  const auto lead = static_cast<unsigned char>(carry_[0]);
  const std::size_t length = sequence_length(lead);
  std::size_t taken = 0;
  while (carry_.size() < length && taken < chunk.size()) {
    const auto byte = static_cast<unsigned char>(chunk[taken]);
    if (!continues(lead, carry_.size(), byte)) {
      // The character breaks off: its bytes so far are one malformed run, and the byte that
      // broke it is read again from the chunk.
      text::append_code_point(rest_, 0xFFFD);
      carry_.clear();
      return taken;
    }
    carry_.push_back(static_cast<char>(byte));
    ++taken;
  }
  if (carry_.size() == length) {
    rest_.append(carry_);
    carry_.clear();
  }
  return taken;
}

std::string answer_line_limit_text() {
  return "answer line longer than " + std::to_string(kAnswerLineLimit) + " bytes";
}

AnswerLine read_answer_line(std::string_view line) {
  const std::string_view trimmed = text::trim_unicode_white_space(line);
  if (trimmed.empty()) return {};
  AnswerLineJson scanned = scan_answer_line(trimmed);
  if (!scanned.valid) return {};
  if (scanned.has_error) return {AnswerLine::Kind::error, std::move(scanned.error)};
  return {AnswerLine::Kind::piece,
          scanned.has_content ? std::move(scanned.content) : std::string()};
}

std::optional<ChunkLines> read_chunk_lines(std::string_view chunk) {
  const std::size_t first = chunk.find('\n');
  const std::size_t last = chunk.rfind('\n');
  if (first == last) return std::nullopt;  // none, or only one
  const std::string_view inner = chunk.substr(first + 1, last - first);
  if (!text::is_valid_utf8(inner)) return std::nullopt;
  ChunkLines read{first + 1, last + 1, {}};
  for (std::size_t start = 0; start < inner.size();) {
    const std::size_t feed = inner.find('\n', start);
    if (feed - start > kAnswerLineLimit) return std::nullopt;
    read.lines.push_back(read_answer_line(inner.substr(start, feed - start)));
    start = feed + 1;
  }
  return read;
}

}  // namespace vb::chat
