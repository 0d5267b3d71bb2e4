#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "command_harness.hpp"
#include "commands/json_string_answer.hpp"
#include "commands/note_reading.hpp"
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

TEST(JsonStringAnswer, WritesTheCompactFormInAnyNumberOfParts) {
  for (const std::string& text : escape_texts()) {
    const std::string expected = escaped_plainly(text);
    EXPECT_EQ(text::json_string(text), expected);
    EXPECT_EQ(text::json_string_body_size(text) + 2, expected.size());
    for (std::size_t parts : {1, 2, 3, 7}) {
      EXPECT_EQ(json_string_answer(text, parts), expected) << parts << " parts";
    }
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

// A note whose characters of every length fall across the seams between parts. Its escapes add
// a tenth to its size; `escapes` makes them more than half of it.
std::string mixed_note(std::size_t size, std::size_t shift, bool escapes = false) {
  const std::string plain[] = {"é", "😀", "€", "a", "\n", "\"", "b", "𐍈", "\xEF\xBB\xBF"};
  const std::string escaped[] = {"é", "\x01", "€", "\t", "\n", "\"", "\\", "𐍈", "\r"};
  const auto& pieces = escapes ? escaped : plain;
  std::string note(shift, 'a');
  for (std::size_t i = 0; note.size() < size; ++i) note += pieces[(i * 7 + shift) % 9];
  return note;
}

TEST(ReadNoteAsJson, PartsMeetAtAnyByteOfACharacter) {
  TempFolder tmp;
  const std::string path = tmp / "note.md";
  for (std::size_t size : {0, 64, 1000, 40000, 300000}) {
    for (std::size_t shift = 0; shift < 8; ++shift) {
      const std::string note = mixed_note(size, shift % 4, shift >= 4);
      write_file(path, note);
      for (std::size_t parts : {0, 1, 2, 3, 5, 8}) {
        auto answer = read_note_as_json(path, parts);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, text::json_string(note)) << size << " " << shift << " " << parts;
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
  // The start, the middle and the end of the note, read whole and in parts, and the seams
  // between two and four parts.
  struct Case {
    std::size_t at;
    std::size_t parts;
  };
  std::vector<Case> cases;
  for (std::size_t parts : {1, 2, 4}) {
    for (std::size_t at : {std::size_t{5}, size / 2, size - 4}) cases.push_back({at, parts});
  }
  cases.push_back({size / 2, 2});
  cases.push_back({size / 4, 4});
  cases.push_back({size / 4 * 3, 4});
  for (const auto& [at, parts] : cases) {
    for (const std::string& piece : bad) {
      for (std::size_t back = 0; back <= 5; ++back) {
        std::string note = mixed_note(size, 0);
        note.replace(at - back, piece.size(), piece);
        // The piece may also complete or cut a character beside it: the byte-wise check says
        // which notes are well-formed.
        write_file(path, note);
        auto answer = read_note_as_json(path, parts);
        if (text::reference::is_valid_utf8(note)) {
          ASSERT_TRUE(answer) << answer.error();
          EXPECT_EQ(*answer, text::json_string(note));
        } else {
          ASSERT_FALSE(answer) << parts << " parts, at " << at - back;
          EXPECT_EQ(answer.error(), "stream did not contain valid UTF-8");
        }
      }
    }
  }
  for (std::size_t parts : {1, 2, 4}) {
    // A note that ends inside a character.
    write_file(path, mixed_note(size, 0) + "\xF0\x9F");
    auto cut = read_note_as_json(path, parts);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "stream did not contain valid UTF-8");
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
    for (std::size_t parts : {0, 4}) {
      auto answer = read_note_as_json(path, parts);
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
  auto answer = read_note_as_json(path, 4);
  ::close(holder);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, text::json_string(note));
}
#endif

}  // namespace
}  // namespace vb::commands::testing
