#include "commands/note_reading.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "commands/read_ahead.hpp"
#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"
#include "platform/os_error.hpp"
#include "shell/answer_limit.hpp"
#include "text/json_string.hpp"
#include "text/utf8_check.hpp"

namespace vb::commands {

namespace {

// The answer's room for a note of `size` bytes: its escapes are seldom more than an eighth of
// it, and room never touched costs no memory.
std::size_t first_room(std::uint64_t size, std::size_t limit) {
  const std::uint64_t room = size + size / 8 + 2;
  return static_cast<std::size_t>(std::min<std::uint64_t>(room, limit));
}

Result<std::string> read_as_json(const platform::FileReader& file, const NoteReading& how) {
  const std::optional<std::uint64_t> size = file.size();
  // The answer holds every byte and two quotes at least: a note past the limit is refused before
  // it is read. A file without a size may never end.
  const std::size_t limit = std::max<std::size_t>(how.answer_limit, 2);
  if (size && *size > limit - 2) return fail(shell::answer_limit_text());
  const bool ahead = size.value_or(0) >= how.read_ahead_from;

  // A large note is read on a thread of its own while the caller checks and writes out the
  // pieces before: the system's copy then runs beside the caller's work. Checking on the reading
  // thread instead made it the slower of the two (bench/commands read).
  ReadAhead pieces(file, std::max<std::size_t>(how.piece, 1),
                   size ? UINT64_MAX : platform::kStreamReadLimit, ahead);
  text::Utf8Checker checker;
  std::string answer;
  platform::reserve_large(answer, first_room(size.value_or(0), limit));
  answer.push_back('"');
  // Each piece is checked and written out while it is in the cache. A read error is answered over
  // ill-formed bytes before it, so the reading goes on to the end either way.
  for (;;) {
    auto piece = pieces.next();
    if (!piece) return fail(std::move(piece).error());
    if (piece->empty()) break;
    if (checker.failed()) continue;
    checker.feed(*piece);
    if (checker.failed()) {
      answer = std::string();
      continue;
    }
    text::append_json_string_body(answer, *piece);
    if (answer.size() + 1 > limit) return fail(shell::answer_limit_text());
  }
  if (!checker.finish()) return fail(std::string(platform::kNotUtf8));
  answer.push_back('"');
  return answer;
}

}  // namespace

Result<std::string> read_note_as_json(std::string_view path, const NoteReading& how) {
  auto file = platform::FileReader::open(path);
  if (!file) return fail(std::move(file).error());
  try {
    return read_as_json(*file, how);
  } catch (const std::bad_alloc&) {
    return fail(std::string(platform::kOutOfMemory));
  } catch (const std::length_error&) {
    return fail(std::string(platform::kOutOfMemory));
  }
}

}  // namespace vb::commands
