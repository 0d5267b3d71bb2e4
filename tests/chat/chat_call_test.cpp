#include <gtest/gtest.h>

#include "chat/answer_stream.hpp"
#include "chat/chat_call.hpp"
#include "chat/refused_response.hpp"
#include "page_recorder.hpp"
#include "scripted_http.hpp"
#include "text/json_string.hpp"

namespace vb::chat {
namespace {

using testing::ManualExecutor;
using testing::PageEvent;
using testing::PageRecorder;
using testing::ScriptedClient;
using testing::ScriptedPost;
using vb::shell::Json;

const std::string kFffd = "\xEF\xBF\xBD";

std::string line(const std::string& content) {
  return Json{{"message", {{"role", "assistant"}, {"content", content}}}, {"done", false}}.dump() +
         "\n";
}

struct Chat {
  std::shared_ptr<PageRecorder> page = std::make_shared<PageRecorder>();
  std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
  ManualExecutor executor;

  explicit Chat(bool stream, std::string url = "http://127.0.0.1:11434/") {
    Json args = {{"url", url},
                 {"model", "m"},
                 {"messages", Json::array()},
                 {"stream", stream},
                 {"onChunk", "__CHANNEL__:7"}};
    run_chat_call(page->call(args), testing::scripted_environment(client, executor));
    executor.run_all();
  }
  ScriptedPost& post() { return *client->posts.at(0); }
  void run() { executor.run_all(); }
};

// Pieces 0..n-1 as (token, full), then the end marker n, then the answer.
void expect_road(const std::vector<PageEvent>& events,
                 const std::vector<std::pair<std::string, std::string>>& pieces, bool ok,
                 const std::string& answer) {
  ASSERT_EQ(events.size(), pieces.size() + 2);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(events[i].kind, PageEvent::Kind::piece);
    EXPECT_EQ(events[i].index, i);
    EXPECT_EQ(events[i].text, testing::chunk_event_text(pieces[i].second, pieces[i].first));
  }
  EXPECT_EQ(events[pieces.size()].kind, PageEvent::Kind::end);
  EXPECT_EQ(events[pieces.size()].index, pieces.size());
  EXPECT_EQ(events.back().kind, PageEvent::Kind::answer);
  EXPECT_EQ(events.back().ok, ok);
  EXPECT_EQ(events.back().text, text::json_string(answer));
}

TEST(ChatRun, AnswerLinesBecomePiecesThenEndMarkerThenAnswer) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::pair<std::string, std::string>> pieces;  // token, full
    std::string result;
  };
  const std::string a = line("A");
  const std::string b = line("B");
  const std::string e = line("\xC3\xA9");
  const std::size_t e_split = e.find("\xC3") + 1;
  const Case cases[] = {
      {"two lines in one chunk", {a + b}, {{"A", "A"}, {"B", "AB"}}, "AB"},
      {"a line across chunks", {a.substr(0, 5), a.substr(5, 9), a.substr(14)}, {{"A", "A"}}, "A"},
      {"a character split between chunks",
       {e.substr(0, e_split), e.substr(e_split)},
       {{"\xC3\xA9", "\xC3\xA9"}},
       "\xC3\xA9"},
      {"a character within one chunk", {e}, {{"\xC3\xA9", "\xC3\xA9"}}, "\xC3\xA9"},
      {"crlf", {a.substr(0, a.size() - 1) + "\r\n"}, {{"A", "A"}}, "A"},
      {"blank, white and non-json lines",
       {"\n \t \n" + a + "garbage\n{\"message\":\n" + b},
       {{"A", "A"}, {"B", "AB"}},
       "AB"},
      {"lines without a string piece",
       {a + "{\"done\":true}\n[1]\n" +
        R"({"message":{"content":3}})"
        "\n"},
       {{"A", "A"}, {"", "A"}, {"", "A"}, {"", "A"}},
       "A"},
      {"a last line without its line feed",
       {a + b.substr(0, b.size() - 1)},
       {{"A", "A"}, {"B", "AB"}},
       "AB"},
      {"an unfinished character at the end", {a + "\xE2\x82"}, {{"A", "A"}}, "A"},
      {"empty chunks", {"", a, ""}, {{"A", "A"}}, "A"},
      {"no body", {}, {}, ""},
      {"escapes reach the page unchanged", {line("q\"\\\n")}, {{"q\"\\\n", "q\"\\\n"}}, "q\"\\\n"},
  };
  for (const bool stream : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (stream ? " (stream)" : " (no stream)"));
      Chat chat(stream);
      chat.post().head(200);
      for (const auto& chunk : c.chunks) EXPECT_TRUE(chat.post().data(chunk));
      chat.run();  // all chunks in one step, as a fast server does
      chat.post().end();
      chat.run();
      expect_road(chat.page->events(), stream ? c.pieces : decltype(c.pieces){}, true, c.result);
      EXPECT_TRUE(chat.post().released);
    }
  }
}

TEST(ChatRun, RequestGoesToTheEndpointWithStreamTrue) {
  Chat chat(false, "http://127.0.0.1:11434///");
  EXPECT_EQ(chat.post().target, "http://127.0.0.1:11434/api/chat");
  EXPECT_EQ(chat.post().body, R"({"messages":[],"model":"m","stream":true})");
  chat.post().failure({HttpError::Kind::request, std::nullopt});
  chat.run();
}

TEST(ChatRun, FailuresSendTheEndMarkerBeforeTheError) {
  using Script = std::function<void(Chat&)>;
  struct Case {
    std::string name;
    Script script;
    std::vector<std::pair<std::string, std::string>> pieces;
    std::string error;
  };
  const std::string endpoint = "http://127.0.0.1:11434/api/chat";
  const Case cases[] = {
      {"send fails",
       [&](Chat& c) {
         c.post().failure({HttpError::Kind::request, endpoint});
       },
       {},
       "Connexion \xC3\xA0 Ollama impossible (" + endpoint + ") : error sending request for url (" +
           endpoint + ")"},
      {"too many redirects",
       [&](Chat& c) {
         c.post().failure({HttpError::Kind::redirect, endpoint});
       },
       {},
       "Connexion \xC3\xA0 Ollama impossible (" + endpoint +
           ") : error following redirect for url (" + endpoint + ")"},
      {"refused with a text",
       [](Chat& c) {
         c.post().head(404, {{"Content-Type", "application/json; charset=utf-8"}});
         c.post().data(R"({"error":"model )");
         c.post().data(R"('m' not found"})");
         c.post().end();
       },
       {},
       R"(Ollama 404 Not Found : {"error":"model 'm' not found"})"},
      {"refused, the body breaks",
       [](Chat& c) {
         c.post().head(500);
         c.post().data("partial");
         c.post().failure({HttpError::Kind::body, std::nullopt});
       },
       {},
       "Ollama 500 Internal Server Error : "},
      {"refused with answer lines",
       [](Chat& c) {
         c.post().head(300);
         c.post().data(line("A"));
         c.post().end();
       },
       {},
       "Ollama 300 Multiple Choices : " + line("A")},
      {"status 199",
       [](Chat& c) {
         c.post().head(199);
         c.post().end();
       },
       {},
       "Ollama 199 <unknown status code> : "},
      {"the answer breaks after three pieces",
       [](Chat& c) {
         c.post().head(299);
         c.post().data(line("a") + line("b") + line("c") + "{\"mess");
         c.post().failure({HttpError::Kind::body, std::nullopt});
       },
       {{"a", "a"}, {"b", "ab"}, {"c", "abc"}},
       "Lecture du flux Ollama : error decoding response body"},
      {"the server reports an error after a piece",
       [](Chat& c) {
         c.post().head(200);
         c.post().data(line("part") + R"({"error":"model crashed"})" + "\n" + line("never"));
         c.post().data(line("never either"));
       },
       {{"part", "part"}},
       "Erreur Ollama : model crashed"},
      {"the server reports an error among lines read on their way in",
       [](Chat& c) {
         c.post().head(200);
         c.post().data(line("a"));
         // Queued behind the first chunk: the client's side reads the lines inside this one.
         c.post().data("\n" + line("b") + R"({"error":"model crashed"})" + "\n" + line("never"));
         c.post().data(line("never either"));
       },
       {{"a", "a"}, {"b", "ab"}},
       "Erreur Ollama : model crashed"},
      {"the error line is the unterminated last one",
       [](Chat& c) {
         c.post().head(200);
         c.post().data(line("a"));
         c.post().data(R"({"done":true,"error":"out of memory"})");
         c.post().end();
       },
       {{"a", "a"}},
       "Erreur Ollama : out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chat chat(true);
    c.script(chat);
    chat.run();
    expect_road(chat.page->events(), c.pieces, false, c.error);
    EXPECT_TRUE(chat.post().released);
  }
}

TEST(ChatRun, BadTargetsFailAtTheFirstWaitWithTheirBuilderError) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"", "Connexion \xC3\xA0 Ollama impossible (/api/chat) : builder error"},
      {"localhost:11434",
       "Connexion \xC3\xA0 Ollama impossible (localhost:11434/api/chat) : builder error "
       "for url (localhost:11434/api/chat)"},
      {"127.0.0.1:11434",
       "Connexion \xC3\xA0 Ollama impossible (127.0.0.1:11434/api/chat) : builder error"},
      {"ftp://Host/",
       "Connexion \xC3\xA0 Ollama impossible (ftp://Host/api/chat) : builder error for url "
       "(ftp://host/api/chat)"},
  };
  for (const auto& c : cases) {
    auto page = std::make_shared<PageRecorder>();
    ManualExecutor executor;
    Json args = {{"url", c.url},
                 {"model", "m"},
                 {"messages", Json::array()},
                 {"stream", true},
                 {"onChunk", "__CHANNEL__:7"}};
    // The platform's own client: the target is refused before any connection.
    ChatEnvironment env = default_chat_environment();
    run_chat_call(page->call(args), env);
    ASSERT_TRUE(page->wait_answer()) << c.url;
    expect_road(page->events(), {}, false, c.error);
  }
}

TEST(ChatRun, ClientThatCannotBeMadeIsReportedAlone) {
  auto page = std::make_shared<PageRecorder>();
  ManualExecutor executor;
  ChatEnvironment env{[]() -> Result<HttpClientRef, HttpError> {
                        return fail(HttpError{HttpError::Kind::builder, std::nullopt});
                      },
                      executor.as_executor()};
  Json args = {{"url", "http://h"},
               {"model", "m"},
               {"messages", Json::array()},
               {"stream", true},
               {"onChunk", "__CHANNEL__:7"}};
  run_chat_call(page->call(args), env);
  expect_road(page->events(), {}, false, "builder error");
}

TEST(ChatRun, AnAbandonedRunSendsTheEndMarkerAndNoAnswer) {
  {
    Chat chat(true);
    chat.post().head(200);
    chat.post().data(line("a") + line("b") + line("c") + line("unterminated").substr(0, 10));
    chat.run();
    std::weak_ptr<HttpReceiver> receiver = chat.post().receiver;
    chat.post().drop_receiver();  // the client lets go of the task while it waits for a chunk
    EXPECT_TRUE(receiver.expired());
    const auto events = chat.page->events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].index, 2u);
    EXPECT_EQ(events[3].kind, PageEvent::Kind::end);
    EXPECT_EQ(events[3].index, 3u);
    EXPECT_TRUE(chat.post().released);
  }
  {
    Chat chat(true);
    chat.post().drop_receiver();  // while the send is pending
    const auto events = chat.page->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PageEvent::Kind::end);
    EXPECT_EQ(events[0].index, 0u);
  }
  {
    Chat chat(true);
    chat.post().head(503);
    chat.post().data("busy");
    chat.executor.drop_all();  // the step that would read it never runs
    chat.post().drop_receiver();
    const auto events = chat.page->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PageEvent::Kind::end);
  }
}

TEST(ChatRun, ASlowPageHoldsTheConnectionBack) {
  Chat chat(false);
  chat.post().head(200);
  const std::string big(1 << 20, 'x');
  EXPECT_TRUE(chat.post().data(big));
  EXPECT_FALSE(chat.post().data(line("lost? no: offered again")));
  chat.run();
  EXPECT_EQ(chat.post().resumes, 1);
  EXPECT_TRUE(chat.post().data("\n" + line("A")));
  chat.post().end();
  chat.run();
  expect_road(chat.page->events(), {}, true, "A");
}

TEST(ChatRun, TheClientReadsOnWhileTheWorkerHandlesWhatItTook) {
  Chat chat(true);
  std::string many;
  while (many.size() < (1u << 20)) many += line("p");
  std::size_t events_at_resume = 99;
  chat.post().on_resume = [&] { events_at_resume = chat.page->events().size(); };
  chat.post().head(200);  // not handled yet when the client is told to read on
  EXPECT_TRUE(chat.post().data(many));
  EXPECT_FALSE(chat.post().data(line("q")));
  chat.run();
  EXPECT_EQ(chat.post().resumes, 1);
  EXPECT_EQ(events_at_resume, 0u);
  EXPECT_TRUE(chat.post().data(line("q")));
  chat.post().end();
  chat.run();
  const auto events = chat.page->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().text, text::json_string(std::string(events.size() - 3, 'p') + "q"));
}

TEST(ChatRun, ABatchOfChunksKeepsLineOrderAcrossCutsAndRepairs) {
  Chat chat(true);
  std::string body;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    body += line(piece);
    expected += piece;
  }
  chat.post().head(200);
  // Cut at odd places, so lines run across chunks, all queued before the worker runs.
  for (std::size_t at = 0; at < body.size(); at += 997) {
    EXPECT_TRUE(chat.post().data(std::string_view(body).substr(at, 997)));
  }
  // A chunk that needs repair, and a line across it.
  EXPECT_TRUE(chat.post().data(R"({"message":{"content":"x)"));
  EXPECT_TRUE(
      chat.post().data("\xC3"
                       R"("}})"
                       "\n"));
  chat.post().end();
  chat.run();
  const auto events = chat.page->events();
  ASSERT_EQ(events.size(), 1003u);
  EXPECT_EQ(events[999].text, testing::chunk_event_text(expected, "999,"));
  EXPECT_EQ(events.back().text, text::json_string(expected + "x" + kFffd));
}

TEST(ChatRun, LongConversationsAreSentWhole) {
  auto page = std::make_shared<PageRecorder>();
  auto client = std::make_shared<ScriptedClient>();
  ManualExecutor executor;
  Json messages = Json::array();
  for (int i = 0; i < 30000; ++i)
    messages.push_back({{"role", "user"}, {"content", std::to_string(i)}});
  Json args = {{"url", "http://h"},
               {"model", "m"},
               {"messages", messages},
               {"stream", false},
               {"onChunk", "__CHANNEL__:1"}};
  run_chat_call(page->call(args), testing::scripted_environment(client, executor));
  ASSERT_EQ(client->posts.size(), 1u);
  const Json body = Json::parse(client->posts[0]->body);
  ASSERT_EQ(body["messages"].size(), 30000u);
  EXPECT_EQ(body["messages"][29999]["content"], "29999");
  client->posts[0]->failure({HttpError::Kind::request, std::nullopt});
  executor.run_all();
  EXPECT_TRUE(page->answer().has_value());
}

std::vector<PageEvent> pieces_of(const std::vector<PageEvent>& events) {
  std::vector<PageEvent> pieces;
  for (const auto& e : events) {
    if (e.kind == PageEvent::Kind::piece) pieces.push_back(e);
  }
  return pieces;
}

TEST(ChatRun, AChatEndsWithItsDocumentClosingTheConnectionAndAnsweringNothing) {
  using Script = std::function<void(Chat&)>;
  struct Case {
    std::string name;
    Script script;
    std::uint64_t pieces;
  };
  const Case cases[] = {
      {"while the send waits", [](Chat&) {}, 0},
      {"while a refused body is read",
       [](Chat& c) {
         c.post().head(500);
         c.post().data("busy");
       },
       0},
      {"while the answer streams",
       [](Chat& c) {
         c.post().head(200);
         c.post().data(line("a") + line("b") + "{\"unfinished");
       },
       2},
      {"while the page has not taken its pieces",
       [](Chat& c) {
         c.page->set_full(true);
         c.post().head(200);
         c.post().data(line("a"));
         c.run();
         c.post().data(line("b"));
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chat chat(true);
    c.script(chat);
    chat.run();
    ASSERT_EQ(chat.page->releases_held(), 1u);
    std::weak_ptr<HttpReceiver> receiver = chat.post().receiver;
    chat.page->leave();
    EXPECT_FALSE(chat.post().released) << "the document's thread only asks; a worker lets go";
    chat.run();
    EXPECT_TRUE(chat.post().released) << "the connection is closed";
    EXPECT_TRUE(receiver.expired()) << "and the task is gone";
    const auto events = chat.page->events();
    ASSERT_EQ(events.size(), c.pieces + 1);
    EXPECT_EQ(events.back().kind, PageEvent::Kind::end);
    EXPECT_EQ(events.back().index, c.pieces);
    EXPECT_FALSE(chat.page->answer()) << "nobody is answered";
  }
}

TEST(ChatRun, ADocumentThatHasEndedGetsNoRequestAndAnEndedChatTakesItsHookBack) {
  {
    auto page = std::make_shared<PageRecorder>();
    auto client = std::make_shared<ScriptedClient>();
    ManualExecutor executor;
    page->leave();
    run_chat_call(page->call(Json{{"url", "http://h"},
                                  {"model", "m"},
                                  {"messages", Json::array()},
                                  {"stream", true},
                                  {"onChunk", "__CHANNEL__:7"}}),
                  testing::scripted_environment(client, executor));
    executor.run_all();
    EXPECT_TRUE(client->posts.empty());
    EXPECT_FALSE(page->answer());
  }
  {
    Chat chat(true);
    chat.post().head(200);
    chat.post().data(line("a"));
    chat.post().end();
    chat.run();
    EXPECT_EQ(chat.page->releases_held(), 0u) << "answered: the document need not tell it";
    chat.page->leave();
    chat.run();
    expect_road(chat.page->events(), {{"a", "a"}}, true, "a");
  }
}

TEST(ChatRun, APageThatHasNotTakenItsPiecesHoldsTheClientBack) {
  Chat chat(true);
  chat.page->set_full(true);
  chat.post().head(200);
  EXPECT_TRUE(chat.post().data(line("a") + line("b")));
  chat.run();
  EXPECT_EQ(pieces_of(chat.page->events()).size(), 2u) << "what was taken is handled";
  EXPECT_FALSE(chat.post().data(line("c"))) << "then nothing more is taken";
  chat.run();
  EXPECT_EQ(chat.post().resumes, 0);
  EXPECT_FALSE(chat.post().data(line("c")));

  chat.page->take_pieces();
  EXPECT_EQ(chat.post().resumes, 0) << "the page's thread only asks; a worker resumes";
  chat.run();
  EXPECT_EQ(chat.post().resumes, 1) << "the client reads on";
  // The client offers the declined bytes again, then what follows them.
  EXPECT_TRUE(chat.post().data(line("c")));
  chat.post().end();
  chat.run();
  expect_road(chat.page->events(), {{"a", "a"}, {"b", "ab"}, {"c", "abc"}}, true, "abc");
}

TEST(ChatRun, OverlongLinesEndTheChatAsAReadingFailure) {
  const std::string failure = "Lecture du flux Ollama : answer line longer than " +
                              std::to_string(kAnswerLineLimit) + " bytes";
  const std::string head = R"({"message":{"content":")";
  const std::string foot = "\"}}";
  const std::string longest =
      head + std::string(kAnswerLineLimit - head.size() - foot.size(), 'x') + foot;
  {
    SCOPED_TRACE("a line of the limit is read");
    Chat chat(false);
    chat.post().head(200);
    chat.post().data(longest + "\n");
    chat.run();
    chat.post().end();
    chat.run();
    expect_road(chat.page->events(), {}, true, std::string(longest.size() - 26, 'x'));
  }
  {
    SCOPED_TRACE("one byte more, whole in one chunk, after a piece");
    Chat chat(true);
    chat.post().head(200);
    chat.post().data(line("a") + "x" + longest + "\n" + line("never"));
    chat.run();
    expect_road(chat.page->events(), {{"a", "a"}}, false, failure);
    EXPECT_TRUE(chat.post().released);
  }
  {
    SCOPED_TRACE("a line that never ends");
    Chat chat(true);
    chat.post().head(200);
    const std::string mebibyte(1 << 20, 'y');
    int offered = 0;
    while (!chat.post().released && offered < 20) {
      chat.post().data(mebibyte);
      ++offered;
      chat.run();
    }
    EXPECT_EQ(offered, 9) << "read no further than the limit";
    expect_road(chat.page->events(), {}, false, failure);
  }
}

TEST(ChatRun, ARefusedBodyIsReadOnlyAsFarAsItsExcerptNeeds) {
  struct Case {
    std::string name;
    std::string content_type;
    std::string mark;
    std::string unit;  // "é", repeated without end
  };
  const Case cases[] = {
      {"utf-8", "text/plain", "", "\xC3\xA9"},
      {"utf-16 by its mark", "text/plain; charset=utf-8", "\xFF\xFE", std::string("\xE9\x00", 2)},
      {"a legacy encoding", "text/plain; charset=iso-8859-1", "", "\xE9"},
  };
  std::string e200;
  for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chat chat(true);
    chat.post().head(500, {{"Content-Type", c.content_type}});
    std::string chunk = c.mark;
    while (chunk.size() < 256) chunk += c.unit;
    std::size_t offered = 0;
    while (!chat.post().released && offered < (1u << 20)) {
      chat.post().data(chunk);
      offered += chunk.size();
      chat.run();
      chunk.clear();
      while (chunk.size() < 256) chunk += c.unit;
    }
    EXPECT_TRUE(chat.post().released) << "closed once the excerpt is had";
    EXPECT_LE(offered, kRefusedBodyLimit + 256);
    expect_road(chat.page->events(), {}, false, "Ollama 500 Internal Server Error : " + e200);
  }
}

TEST(ChatRun, ABodyInACodingTheRequestDidNotAskForIsNotRead) {
  struct Case {
    std::uint16_t status;
    std::vector<vb::chat::HttpHeader> headers;
    bool ok;
    std::string answer;
  };
  const std::string coded = "Lecture du flux Ollama : answer body with Content-Encoding ";
  const std::string tail = ", which the request did not ask for";
  const Case cases[] = {
      {200, {{"Content-Encoding", "gzip"}}, false, coded + "gzip" + tail},
      {200, {{"content-encoding", " identity , BR"}}, false, coded + "BR" + tail},
      {200,
       {{"Content-Encoding", "identity"}, {"Content-Encoding", "deflate"}},
       false,
       coded + "deflate" + tail},
      {200, {{"Content-Encoding", "identity"}}, true, "a"},
      {500, {{"Content-Encoding", "gzip"}}, false, "Ollama 500 Internal Server Error : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Chat chat(false);
    chat.post().head(c.status, c.headers);
    chat.run();
    if (!chat.post().released) {
      chat.post().data(line("a"));
      chat.post().end();
      chat.run();
    }
    EXPECT_EQ(chat.post().released, true);
    expect_road(chat.page->events(), {}, c.ok, c.answer);
  }
}

}  // namespace
}  // namespace vb::chat
