#include <clocale>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chat/answer_stream.hpp"
#include "chat/encoding/web_encoding.hpp"
#include "chat/page_recorder.hpp"
#include "chat/refused_response.hpp"
#include "support/byte_text_cases.hpp"
#include "text/utf8_lossy.hpp"
#include "text/white_space.hpp"

namespace vb::chat {
namespace {

using namespace std::string_literals;

using test_support::BytesCase;
using test_support::kFffd;
using test_support::times;

TEST(ChatText, SplitterKeepsCharactersWholeAcrossChunksAndEndsWithTheLastLine) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // the last one handed over when the body ends
  };
  const Case cases[] = {
      {{"a\nb", "c\n", "\n", "d"}, {"a", "bc", "", "d"}},
      {{"x\r\n", "", "y\n"}, {"x\r", "y"}},
      {{"\xC3", "\xA9\n"}, {"\xC3\xA9"}},
      {{"\xF0", "\x9F", "\x98", "\x80!"}, {"\xF0\x9F\x98\x80!"}},
      {{"\xC3\xA9\n"}, {"\xC3\xA9"}},
      {{"one\ntwo\nthree\n"}, {"one", "two", "three"}},
      {{"no feed at all"}, {"no feed at all"}},
      // A character that breaks off is one U+FFFD; the byte that broke it is read again.
      {{"\xE2\x82", "A\n"}, {kFffd + "A"}},
      {{"\xE2", "\x82", "\xE2\x82\xAC\n"}, {kFffd + "\xE2\x82\xAC"}},
      {{"\xE0", "\x80\n"}, {kFffd + kFffd}},
      {{"\xF4", "\x90"}, {kFffd + kFffd}},
      {{"\xED\x9F", "\xBF\n"}, {"\xED\x9F\xBF"}},
      {{"\xED", "\xA0\x80"}, {kFffd + kFffd + kFffd}},
      {{"ok\n\xF0\x9F", "\x98"}, {"ok", kFffd}},
      {{"\xC3", "\n"}, {kFffd}},
      {{"\xC3", "\xC3", "\xA9\n"}, {kFffd + "\xC3\xA9"}},
      {{"a\n", "\xFF\xC3"}, {"a", kFffd + kFffd}},
  };
  for (const auto& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    const auto take = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& chunk : c.chunks) splitter.push(chunk, take);
    splitter.finish(take);
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.chunks);
  }
}

// The lines of `body` fed in the pieces that `cuts` (ascending positions) make.
std::vector<std::string> lines_cut_at(std::string_view body, const std::vector<std::size_t>& cuts) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const auto take = [&](std::string_view line) { lines.emplace_back(line); };
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    splitter.push(body.substr(from, cut - from), take);
    from = cut;
  }
  splitter.push(body.substr(from), take);
  splitter.finish(take);
  return lines;
}

TEST(ChatText, EveryCutOfTheBodyGivesTheLinesOfTheWholeBody) {
  // Good characters of each length, malformed runs, and a last line without its line feed.
  const std::string body =
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n\xE2\x82x\xF0\x9F\x98\xC0\xAF\xED\xA0\x80\xF4\x90\n"
      "\xEF\xBF\xBD\xC3";
  const std::vector<std::string> whole = {
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
      text::utf8_lossy("\xE2\x82x\xF0\x9F\x98\xC0\xAF\xED\xA0\x80\xF4\x90"),
      "\xEF\xBF\xBD" + kFffd};
  EXPECT_EQ(lines_cut_at(body, {}), whole);
  for (std::size_t a = 1; a < body.size(); ++a) {
    EXPECT_EQ(lines_cut_at(body, {a}), whole) << "cut at " << a;
    for (std::size_t b = a + 1; b < body.size(); ++b) {
      EXPECT_EQ(lines_cut_at(body, {a, b}), whole) << "cuts at " << a << " and " << b;
    }
  }
  std::vector<std::size_t> every_byte(body.size() - 1);
  for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = i + 1;
  EXPECT_EQ(lines_cut_at(body, every_byte), whole);
}

// What the lines of `body` say, fed in the pieces `cuts` makes; the pieces whose bit is set in
// `read_ahead` come with their inner lines read on their own.
std::vector<std::pair<AnswerLine::Kind, std::string>> answers_cut_at(
    std::string_view body, const std::vector<std::size_t>& cuts, unsigned read_ahead) {
  LineSplitter splitter;
  std::vector<std::pair<AnswerLine::Kind, std::string>> answers;
  const auto take_read = [&](AnswerLine&& read) { answers.emplace_back(read.kind, read.text); };
  const auto take = [&](std::string_view line) { take_read(read_answer_line(line)); };
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : body.size();
    const std::string_view piece = body.substr(from, to - from);
    from = to;
    auto lines = (read_ahead >> i & 1) ? read_chunk_lines(piece) : std::nullopt;
    if (lines) {
      splitter.push(piece, *lines, take, take_read);
    } else {
      splitter.push(piece, take);
    }
  }
  splitter.finish(take);
  return answers;
}

TEST(ChatText, LinesReadAheadInsideAChunkAreThoseOfTheWholeBody) {
  // Answer lines with characters of each length, a server error, blank and CR-ended lines, a
  // malformed run and a character cut by the end.
  const std::string body = R"({"message":{"content":"\u00e9t\u00e9 "}})"
                           "\n\n"
                           "{\"message\":{\"content\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\"}}"
                           "\r\n"
                           "{\"message\":{\"content\":\"\xE2\x82x\xC0\"}}\n"
                           "{\"message\":{\"content\":\"\xC3\xA9\"},\"done\":false}"
                           "\n"
                           R"({"error":"stop"})"
                           "\n \n"
                           R"({"message":{"content":"end"}})"
                           "\xC3";
  const auto whole = answers_cut_at(body, {}, 0);
  ASSERT_EQ(whole.size(), 8u);
  EXPECT_EQ(whole[0].second, "\xC3\xA9t\xC3\xA9 ");
  EXPECT_EQ(whole[3].second, kFffd + "x" + kFffd);
  EXPECT_EQ(whole[5].first, AnswerLine::Kind::error);
  EXPECT_EQ(answers_cut_at(body, {}, 1), whole);
  for (std::size_t a = 1; a < body.size(); ++a) {
    for (std::size_t b = a + 1; b < body.size(); b += 3) {
      for (unsigned read_ahead = 1; read_ahead < 8; ++read_ahead) {
        ASSERT_EQ(answers_cut_at(body, {a, b}, read_ahead), whole)
            << "cuts at " << a << " and " << b << ", read ahead " << read_ahead;
      }
    }
  }
}

TEST(ChatText, ChunkLinesAreTheOnesBetweenItsFirstAndLastLineFeeds) {
  const auto lines = read_chunk_lines("{\"a\"\n{\"message\":{\"content\":\"x\"}}\n\n{\"b");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->begin, 5u);
  EXPECT_EQ(lines->end, 34u);
  ASSERT_EQ(lines->lines.size(), 2u);
  EXPECT_EQ(lines->lines[0].kind, AnswerLine::Kind::piece);
  EXPECT_EQ(lines->lines[0].text, "x");
  EXPECT_EQ(lines->lines[1].kind, AnswerLine::Kind::skip);
  // Fewer than two line feeds, or malformed bytes between them: left to the splitter.
  for (const std::string_view chunk :
       {"", "no feed", "one\n", "a\nb", "\n\xC3\n", "a\n\xFF\nb\n", "a\n\xE2\x82\nb"}) {
    EXPECT_FALSE(read_chunk_lines(chunk)) << ::testing::PrintToString(chunk);
  }
}

TEST(ChatText, LineGivesThePieceAtMessageContentOrTheServersError) {
  struct Case {
    std::string line;
    AnswerLine::Kind kind;
    std::string text;
  };
  constexpr auto skip = AnswerLine::Kind::skip;
  constexpr auto piece = AnswerLine::Kind::piece;
  constexpr auto error = AnswerLine::Kind::error;
  const Case cases[] = {
      {R"({"message":{"role":"assistant","content":"hi"},"done":false})", piece, "hi"},
      {" \t{\"message\":{\"content\":\"hi\"}}\r", piece, "hi"},
      {R"({"message":{"content":"a\nb\"c\u00e9"}})", piece, "a\nb\"c\xC3\xA9"},
      {"", skip, ""},
      {" \t\xE3\x80\x80", skip, ""},
      {"not json", skip, ""},
      {R"({"message":)", skip, ""},
      {R"({"a":1} {"b":2})", skip, ""},
      {"{\"message\":{\"content\":\"x\"}}\x1F", skip, ""},
      {R"({"done":true})", piece, ""},
      {R"({"error":"boom"})", error, "boom"},
      {R"({"error":"a \"b\"\u00e9", "done":true})", error, "a \"b\"\xC3\xA9"},
      {R"({"message":{"content":"x"},"error":""})", error, ""},
      {R"({"error":"a","error":null})", piece, ""},
      {R"({"error":null,"error":"b"})", error, "b"},
      {R"({"error":{"message":"x"}})", piece, ""},
      {R"({"error":5,"message":{"content":"x"}})", piece, "x"},
      {R"({"message":{"content":"x","error":"inner"}})", piece, "x"},
      {R"([{"error":"x"}])", piece, ""},
      {R"({"error":"x")", skip, ""},
      {R"({"message":{"content":5}})", piece, ""},
      {R"({"message":{"content":null}})", piece, ""},
      {R"({"message":{"content":["x"]}})", piece, ""},
      {R"({"message":["content"]})", piece, ""},
      {R"([{"message":{"content":"x"}}])", piece, ""},
      {R"("text")", piece, ""},
      {"true", piece, ""},
      {"12", piece, ""},
      {R"({"message":{"content":"a"},"message":{"content":"b"}})", piece, "b"},
      {R"({"message":{"content":"a"},"message":{}})", piece, ""},
      {R"({"message":{"content":"a","content":7}})", piece, ""},
      {R"({"message":{"content":"\ud83d\ude00\/"}})", piece, "\xF0\x9F\x98\x80/"},
      {R"({"message":{"content":"\ud83d"}})", skip, ""},
      {R"({"message":{"content":"x"}, "n": 1e400})", skip, ""},
      {R"({"message":{"content":"x"}, "n": -0.5E-3})", piece, "x"},
      {"{\"message\":{\"content\":\"x\"}}\0"s, skip, ""},
      {"{\"message\":{\"content\":\"tab\there\"}}", skip, ""},
      {std::string(100000, '[') + std::string(100000, ']'), piece, ""},
      {std::string(100000, '['), skip, ""},
  };
  for (const auto& c : cases) {
    const AnswerLine read = read_answer_line(c.line);
    EXPECT_EQ(read.kind, c.kind) << c.line;
    EXPECT_EQ(read.text, c.text) << c.line;
  }
}

// Sets the numbers' locale for the life of the value and puts the old one back.
class NumericLocale {
 public:
  explicit NumericLocale(const char* name) {
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    active_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  NumericLocale(const NumericLocale&) = delete;
  NumericLocale& operator=(const NumericLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

void expect_numbers_read_alike() {
  struct Case {
    std::string number;
    bool valid;
  };
  const std::string zeros(400, '0');
  const Case cases[] = {
      {"1.5e999", false},
      {"-1.5e999", false},
      {"1e309", false},
      {"1.7976931348623157e308", true},
      {"1.8e308", false},
      {"1" + zeros, false},
      {"0.00" + zeros + "1e400", true},
      {"1" + zeros + "e-400", true},
      {"1e-400", true},
      {"-0.0" + zeros + "1", true},
      {"0e99999999999999999999", true},
      {"1e99999999999999999999", false},
      {"1.5", true},
      {"123456789012345678", true},
  };
  for (const auto& c : cases) {
    const AnswerLine read = read_answer_line(R"({"message":{"content":"x"},"n":)" + c.number + "}");
    EXPECT_EQ(read.kind, c.valid ? AnswerLine::Kind::piece : AnswerLine::Kind::skip)
        << c.number.substr(0, 40);
  }
}

TEST(ChatText, NumbersBeyondADoubleAreRefusedWhateverTheLocale) {
  expect_numbers_read_alike();
  // A locale that writes the decimal point as a comma.
  for (const char* name : {"fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR", "de_DE", "French", "fr-FR"}) {
    NumericLocale comma(name);
    if (!comma.active()) continue;
    SCOPED_TRACE(name);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    expect_numbers_read_alike();
    return;
  }
  GTEST_SKIP() << "no locale with a decimal comma on this system (fr_FR.UTF-8, de_DE.UTF-8, "
                  "French): only the C locale was checked";
}

TEST(ChatText, ChunkEventIsCompactWithFullFirst) {
  EXPECT_EQ(testing::chunk_event_text("AB", "B"), R"({"full":"AB","token":"B"})");
  EXPECT_EQ(testing::chunk_event_text("\"\\\n\x01/\x7F\xC3\xA9", ""),
            "{\"full\":\"\\\"\\\\\\n\\u0001/\x7F\xC3\xA9\",\"token\":\"\"}");
}

TEST(ChatText, EveryLabelOfTheStandardNamesItsEncoding) {
  const std::string path = VB_SOURCE_DIR "/../shared/testdata/encodings.json";
  std::ifstream file(path);
  if (!file) {
    GTEST_SKIP() << "no " << path
                 << ": the encoding standard's label list (../shared/testdata) is not beside the "
                    "project";
  }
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
