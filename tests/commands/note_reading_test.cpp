#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "command_harness.hpp"
#include "commands/note_reading.hpp"
#include "shell/answer_limit.hpp"
#include "text/json_string.hpp"
#include "text/utf8_check.hpp"

namespace vb::commands::testing {
namespace {

// The JSON string form byte by byte, as plainly as it can be written.
std::string escaped_plainly(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += "0123456789abcdef"[u >> 4];
          out += "0123456789abcdef"[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Texts whose escapes fall on each side of the 8-, 16- and 64-byte steps of the scanners.
std::vector<std::string> escape_texts() {
  std::vector<std::string> texts = {"", "plain", std::string(200, 'x')};
  std::string every_byte;
  for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
  texts.push_back(every_byte + every_byte);
  for (const std::string special : {"\"", "\\", "\n", "\x01", "\x1F", "\x7F", "\xC3\xA9"}) {
    for (std::size_t at : {0, 7, 8, 15, 16, 17, 31, 32, 63, 64, 65, 100}) {
      texts.push_back(std::string(at, 'a') + special + std::string(40, 'b'));
      texts.push_back(std::string(at, 'a') + special);
    }
  }
  return texts;
}

TEST(JsonString, WritesTheCompactForm) {
  for (const std::string& text : escape_texts()) {
    const std::string expected = escaped_plainly(text);
    EXPECT_EQ(text::json_string(text), expected);
    EXPECT_EQ(text::json_string_body_size(text) + 2, expected.size());
    // The writer refuses room one byte short and fills exact room.
    std::string room(expected.size() - 2, '?');
    EXPECT_EQ(text::write_json_string_body(room.data(), room.data() + room.size(), text),
              room.data() + room.size());
    EXPECT_EQ("\"" + room + "\"", expected);
    if (!room.empty()) {
      EXPECT_EQ(text::write_json_string_body(room.data(), room.data() + room.size() - 1, text),
                nullptr);
    }
  }
}

// The ways a note is read: pieces of a few bytes (every character and escape cut somewhere), a
// size between, and the usual size; each read by the caller and ahead by a thread of its own.
std::vector<NoteReading> readings() {
  std::vector<NoteReading> all;
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{64},
                                  std::size_t{4096}, NoteReading{}.piece}) {
    for (const std::uint64_t ahead_from : {std::uint64_t{0}, UINT64_MAX}) {
      all.push_back({piece, ahead_from});
    }
  }
  return all;
}

std::string reading_name(const NoteReading& how) {
  return std::to_string(how.piece) + "-byte pieces" + (how.read_ahead_from == 0 ? ", ahead" : "");
}

// A note whose characters of every length fall across the seams between pieces. Its escapes add
// a tenth to its size; `escapes` makes them more than half of it.
std::string mixed_note(std::size_t size, std::size_t shift, bool escapes = false) {
  const std::string plain[] = {"é", "😀", "€", "a", "\n", "\"", "b", "𐍈", "\xEF\xBB\xBF"};
  const std::string escaped[] = {"é", "\x01", "€", "\t", "\n", "\"", "\\", "𐍈", "\r"};
  const auto& pieces = escapes ? escaped : plain;
  std::string note(shift, 'a');
  for (std::size_t i = 0; note.size() < size; ++i) note += pieces[(i * 7 + shift) % 9];
  return note;
}

TEST(ReadNoteAsJson, PiecesMeetAtAnyByteOfACharacter) {
  TempFolder tmp;
  const std::string path = tmp / "note.md";
  for (std::size_t size : {0, 64, 1000, 40000, 600000}) {
    for (std::size_t shift = 0; shift < 8; ++shift) {
      const std::string note = mixed_note(size, shift % 4, shift >= 4);
      write_file(path, note);
      for (const NoteReading& how : readings()) {
        // A byte at a time is for the small notes.
        if (how.piece < 64 && size > 1000) continue;
        auto answer = read_note_as_json(path, how);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, text::json_string(note))
            << size << " " << shift << " " << reading_name(how);
      }
    }
  }
}

TEST(ReadNoteAsJson, IllFormedBytesAnywhereAreRefused) {
  TempFolder tmp;
  const std::string path = tmp / "note.md";
  const std::string bad[] = {
      "\x80",
      "\xFF",
      "\xC3",
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\x80\x80\x80\x80",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xE2\x82\xAC\x80",
  };
  const std::size_t size = 4096;
  for (const std::size_t at : {std::size_t{5}, size / 2, size - 4}) {
    for (const std::string& piece : bad) {
      for (std::size_t back = 0; back <= 5; ++back) {
        std::string note = mixed_note(size, 0);
        note.replace(at - back, piece.size(), piece);
        // The piece may also complete or cut a character beside it: the byte-wise check says
        // which notes are well-formed.
        write_file(path, note);
        for (const NoteReading& how : readings()) {
          if (how.piece < 7) continue;  // the seams of a 7-byte piece fall everywhere already
          auto answer = read_note_as_json(path, how);
          if (text::is_valid_utf8_in_lanes(note)) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(*answer, text::json_string(note));
          } else {
            ASSERT_FALSE(answer) << reading_name(how) << ", at " << at - back;
            EXPECT_EQ(answer.error(), "stream did not contain valid UTF-8");
          }
        }
      }
    }
  }
  // A note that ends inside a character.
  write_file(path, mixed_note(size, 0) + "\xF0\x9F");
  for (const NoteReading& how : readings()) {
    auto cut = read_note_as_json(path, how);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "stream did not contain valid UTF-8");
  }
}

// An answer the page could not take is refused: a note too large for it before it is read (its
// first byte would fail the check), a note whose escapes make it too large as soon as they do.
TEST(ReadNoteAsJson, AnAnswerPastTheLimitIsRefused) {
  TempFolder tmp;
  const std::string huge = tmp / "huge.md";
  write_file(huge, "\xFF");
  std::filesystem::resize_file(huge, std::uint64_t{2} << 30);
  auto refused = read_note_as_json(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), shell::answer_limit_text());

  const std::string controls = tmp / "controls.md";
  write_file(controls, std::string(1000, '\x01'));  // 6,000 bytes as JSON, 6,002 with quotes
  struct Case {
    std::size_t limit;
    bool ok;
  };
  for (const Case c : {Case{6002, true}, Case{6001, false}, Case{1001, false}, Case{1000, false}}) {
    for (NoteReading how : readings()) {
      if (how.piece < 64) continue;
      how.answer_limit = c.limit;
      auto answer = read_note_as_json(controls, how);
      EXPECT_EQ(answer.has_value(), c.ok) << c.limit << " " << reading_name(how);
      if (!answer) {
        EXPECT_EQ(answer.error(), shell::answer_limit_text());
      }
    }
  }
}

TEST(ReadNoteAsJson, FailuresAnswerTheirTexts) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp / "folder");
  const std::pair<std::string, std::string> failures[] = {
      {tmp / "missing.md", "No such file or directory (os error 2)"},
      {tmp / "folder", "Is a directory (os error 21)"},
  };
  for (const auto& [path, text] : failures) {
    for (const NoteReading& how : readings()) {
      auto answer = read_note_as_json(path, how);
      ASSERT_FALSE(answer) << path;
#if !defined(_WIN32)
      EXPECT_EQ(answer.error(), text);
#endif
    }
  }
}

#if !defined(_WIN32)
// A pipe is read as far as its writer has written, without waiting for more: a writer that has
// finished gives the whole note.
TEST(ReadNoteAsJson, APipeIsReadAsFarAsItsWriterHasWritten) {
  TempFolder tmp;
  const std::string path = tmp / "pipe";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string note = mixed_note(50000, 1);  // within the pipe's buffer
  // A reader keeps the written bytes in the pipe until the note's own read takes them.
  const int holder = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  const int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, note.data(), note.size()), static_cast<ssize_t>(note.size()));
  ::close(writer);
  auto answer = read_note_as_json(path, {std::size_t{4096}, 0});
  ::close(holder);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, text::json_string(note));
}
#endif

}  // namespace
}  // namespace vb::commands::testing
