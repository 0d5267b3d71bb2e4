#pragma once
// The answer of read_text_file: a whole note read, checked as UTF-8 and written as a JSON string.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/answer_limit.hpp"

namespace vb::commands {

struct NoteReading {
  // Bytes read at a time: small enough to stay in the core's cache until they are written out.
  std::size_t piece = std::size_t{256} << 10;
  // From this size on a thread of its own reads ahead while the answer is checked and written:
  // below it the thread's start and hand-overs cost more than they save (bench/commands
  // note-read); above it the thread gains where a core is free and costs nothing on two.
  std::uint64_t read_ahead_from = std::uint64_t{16} << 20;
  // The most the answer may hold; smaller only in tests.
  std::size_t answer_limit = shell::kAnswerLimit;
};

// The file's text as a JSON string, or the error text: the reading's error, kNotUtf8,
// kOutOfMemory, kReadLimitPassed (a file without a size), or the shell's answer limit text when
// the answer would pass that limit (before anything is read when the file's size says so). The
// file is read once, and each byte of the answer written once.
Result<std::string> read_note_as_json(std::string_view path, const NoteReading& how = {});

}  // namespace vb::commands
