#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chat/answer_stream.hpp"
#include "chat/refused_response.hpp"
#include "chat/unicode_text.hpp"
#include "chat/web_encoding.hpp"

namespace vb::chat {
namespace {

using namespace std::string_literals;

const std::string kFffd = "\xEF\xBF\xBD";

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct BytesCase {
  std::string input;
  std::string expected;
};

TEST(ChatText, LossyUtf8ReplacesEachMaximalSubpart) {
  const BytesCase cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC3", kFffd},
      {"\xA9", kFffd},
      {"\xE2\x82", kFffd},
      {"\xF0\x9F\x98", kFffd},
      {"a\xF1\x80\x80z", "a" + kFffd + "z"},
      {"\xED\xA0\x80", times(kFffd, 3)},
      {"\xF4\x90\x80\x80", times(kFffd, 4)},
      {"\xC0\xAF", times(kFffd, 2)},
      {"\xE0\x80\x80", times(kFffd, 3)},
      {"\xFF\xFE", times(kFffd, 2)},
      {"\xE2\x82\xE2\x82\xAC", kFffd + "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.input;
}

TEST(ChatText, TrimRemovesUnicodeWhiteSpaceOnly) {
  const BytesCase cases[] = {
      {" \t\r\n\v\fx y\r", "x y"},
      {"\xC2\xA0\xC2\x85x\xE1\x9A\x80", "x"},
      {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
       "x"},
      {"\x1Cx\x1F", "\x1Cx\x1F"},          // information separators stay
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is no white space
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.input), c.expected) << c.input;
}

TEST(ChatText, SplitterKeepsTheUnterminatedRestAndDecodesEachChunkAlone) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string rest;
  };
  const Case cases[] = {
      {{"a\nb", "c\n", "\n", "d"}, {"a", "bc", ""}, "d"},
      {{"x\r\n", "", "y\n"}, {"x\r", "y"}, ""},
      {{"\xC3", "\xA9\n"}, {kFffd + kFffd}, ""},
      {{"\xC3\xA9\n"}, {"\xC3\xA9"}, ""},
      {{"one\ntwo\nthree\n"}, {"one", "two", "three"}, ""},
      {{"no feed at all"}, {}, "no feed at all"},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const auto& chunk : c.chunks) {
      splitter.push(chunk, [&](std::string_view line) { lines.emplace_back(line); });
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(splitter.rest(), c.rest);
  }
}

TEST(ChatText, LinePieceTakesTheStringAtMessageContent) {
  struct Case {
    std::string line;
    std::optional<std::string> piece;
  };
  const Case cases[] = {
      {R"({"message":{"role":"assistant","content":"hi"},"done":false})", "hi"},
      {" \t{\"message\":{\"content\":\"hi\"}}\r", "hi"},
      {R"({"message":{"content":"a\nb\"c\u00e9"}})", "a\nb\"c\xC3\xA9"},
      {"", std::nullopt},
      {" \t\xE3\x80\x80", std::nullopt},
      {"not json", std::nullopt},
      {R"({"message":)", std::nullopt},
      {R"({"a":1} {"b":2})", std::nullopt},
      {"{\"message\":{\"content\":\"x\"}}\x1F", std::nullopt},
      {R"({"done":true})", ""},
      {R"({"error":"boom"})", ""},
      {R"({"message":{"content":5}})", ""},
      {R"({"message":{"content":null}})", ""},
      {R"({"message":{"content":["x"]}})", ""},
      {R"({"message":["content"]})", ""},
      {R"([{"message":{"content":"x"}}])", ""},
      {R"("text")", ""},
      {"true", ""},
      {"12", ""},
      {R"({"message":{"content":"a"},"message":{"content":"b"}})", "b"},
      {R"({"message":{"content":"a"},"message":{}})", ""},
      {R"({"message":{"content":"a","content":7}})", ""},
      {R"({"message":{"content":"\ud83d\ude00\/"}})", "\xF0\x9F\x98\x80/"},
      {R"({"message":{"content":"\ud83d"}})", std::nullopt},
      {R"({"message":{"content":"x"}, "n": 1e400})", std::nullopt},
      {R"({"message":{"content":"x"}, "n": -0.5E-3})", "x"},
      {"{\"message\":{\"content\":\"x\"}}\0"s, std::nullopt},
      {"{\"message\":{\"content\":\"tab\there\"}}", std::nullopt},
      {std::string(100000, '[') + std::string(100000, ']'), ""},
      {std::string(100000, '['), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_line_piece(c.line), c.piece) << c.line;
}

TEST(ChatText, ChunkEventIsCompactWithFullFirst) {
  EXPECT_EQ(chunk_event_text("AB", "B"), R"({"full":"AB","token":"B"})");
  EXPECT_EQ(chunk_event_text("\"\\\n\x01/\x7F\xC3\xA9", ""),
            "{\"full\":\"\\\"\\\\\\n\\u0001/\x7F\xC3\xA9\",\"token\":\"\"}");
}

TEST(ChatText, EveryLabelOfTheStandardNamesItsEncoding) {
  std::ifstream file(VB_SOURCE_DIR "/tests/data/encodings.json");
  ASSERT_TRUE(file.good());
  const auto groups = nlohmann::json::parse(file);
  int labels = 0;
  for (const auto& group : groups) {
    for (const auto& encoding : group["encodings"]) {
      const auto name = encoding["name"].get<std::string>();
      for (const auto& label : encoding["labels"]) {
        std::string text = label.get<std::string>();
        EXPECT_EQ(encoding_for_label(text), std::optional<std::string_view>(name)) << text;
        std::string shouted = " \t" + text + "\n";
        for (auto& ch : shouted)
          ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(encoding_for_label(shouted), std::optional<std::string_view>(name)) << shouted;
        ++labels;
      }
    }
  }
  EXPECT_GT(labels, 200);
  EXPECT_EQ(encoding_for_label("utf-9"), std::nullopt);
  EXPECT_EQ(encoding_for_label(""), std::nullopt);
}

TEST(ChatText, DecodersOfTheStandard) {
  struct Case {
    std::string bytes;
    std::string encoding;
    std::string text;
  };
  const Case cases[] = {
      {"\xE9", "windows-1252", "\xC3\xA9"},
      {"\x80\x81", "windows-1252", "\xE2\x82\xAC\xC2\x81"},
      {"\xFF\xFEh\x00i\x00"s, "UTF-8", "hi"},
      {"\xFE\xFF\x00h"s, "windows-1252", "h"},
      {"\xEF\xBB\xBFhi", "UTF-16LE", "hi"},
      {"\x80", "UTF-8", kFffd},
      {"h\x00"s, "UTF-16LE", "h"},
      {"\x00h"s, "UTF-16BE", "h"},
      {"\xD8\x3D\xDE\x00"s, "UTF-16BE", "\xF0\x9F\x98\x80"},
      {std::string("\x00\xD8", 2) + "a" + std::string(1, '\0'), "UTF-16LE", kFffd + "a"},
      {std::string("\x00\xDC", 2), "UTF-16LE", kFffd},
      {std::string("a\x00", 2) + "b", "UTF-16LE", "a" + kFffd},
      {"\x3D\xD8", "UTF-16LE", kFffd},
      {"\x80\x41", "x-user-defined",
       "\xEF\x9E\x80"
       "A"},
      {"abc", "replacement", kFffd},
      {"", "replacement", ""},
      {"\xC1", "KOI8-R", "\xD0\xB0"},
      {"\xAE", "KOI8-U", "\xD1\x9E"},
      {"\xA4", "ISO-8859-15", "\xE2\x82\xAC"},
      {"\xA4\xAA", "ISO-8859-16", "\xE2\x82\xAC\xC8\x98"},
      {"\xE9", "ISO-8859-2", "\xC3\xA9"},
      {"\x82\xA0", "Shift_JIS", "\xE3\x81\x82"},
      {"\xB0\xA1", "EUC-KR", "\xEA\xB0\x80"},
      {"\xC4\xE3", "GBK", "\xE4\xBD\xA0"},
      {"\xA4\x40", "Big5", "\xE4\xB8\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_web_text(c.bytes, c.encoding), c.text) << c.encoding << " " << c.bytes;
  }
}

TEST(ChatText, RefusedBodyIsDecodedByItsContentTypeCharset) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, "\xE9", kFffd},
      {"text/plain; charset=ISO-8859-1", "\xE9", "\xC3\xA9"},
      {"text/plain;CharSet=\"latin1\"", "\xE9", "\xC3\xA9"},
      {"text/plain; charset=utf-8", "\xFF\xFEh\x00"s, "h"},
      {"application/json; charset=utf-16le", "h\x00"s, "h"},
      {"text/plain; charset=no-such-label", "\xE9", kFffd},
      {"charset=latin1", "\xE9", kFffd},
      {"text/plain; charset=latin1; x=\xC3\xA9", "\xE9", kFffd},
      {"text/plain; charset=\"latin1", "\xE9", kFffd},
      {"text/plain", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    HttpResponseHead head{500, {}};
    head.headers.push_back({"X-Other", "1"});
    if (c.content_type) head.headers.push_back({"Content-Type", *c.content_type});
    EXPECT_EQ(response_body_text(head, c.body), c.text) << c.content_type.value_or("(none)");
  }
}

TEST(ChatText, RefusalTextNamesTheStatusAndCutsAt200CodePoints) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  };
  const std::string json = R"({"error":"model 'x' not found"})";
  const Case cases[] = {
      {404, json, "Ollama 404 Not Found : " + json},
      {500, "", "Ollama 500 Internal Server Error : "},
      {301, "moved", "Ollama 301 Moved Permanently : moved"},
      {418, "", "Ollama 418 I'm a teapot : "},
      {199, "", "Ollama 199 <unknown status code> : "},
      {306, "", "Ollama 306 <unknown status code> : "},
      {599, "x", "Ollama 599 <unknown status code> : x"},
      {600, "", "Ollama 600 <unknown status code> : "},
      {400, std::string(200, 'a'), "Ollama 400 Bad Request : " + std::string(200, 'a')},
      {400, std::string(201, 'a'), "Ollama 400 Bad Request : " + std::string(200, 'a')},
      {400, times("\xC3\xA9", 300), "Ollama 400 Bad Request : " + times("\xC3\xA9", 200)},
      {400, std::string(199, 'a') + "\xF0\x9F\x98\x80" + "b",
       "Ollama 400 Bad Request : " + std::string(199, 'a') + "\xF0\x9F\x98\x80"},
      {400, "line\nbreak\x01", "Ollama 400 Bad Request : line\nbreak\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(refused_failure_text(c.status, c.body), c.text);
}

}  // namespace
}  // namespace vb::chat
