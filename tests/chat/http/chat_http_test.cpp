// Whole chat calls through the platform's HTTP client against a loopback server.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "chat/answer_stream.hpp"
#include "chat/chat_call.hpp"
#include "chat/page_recorder.hpp"
#include "fake_ollama_server.hpp"
#include "support/under_wine.hpp"
#include "text/json_string.hpp"

namespace vb::chat {
namespace {

using testing::FakeConnection;
using testing::FakeOllamaServer;
using testing::PageEvent;
using testing::PageRecorder;
using testing::ReceivedRequest;
using vb::shell::Json;

const std::string kFffd = "\xEF\xBF\xBD";

std::string line(const std::string& content) {
  return Json{{"model", "m"},
              {"message", {{"role", "assistant"}, {"content", content}}},
              {"done", false}}
             .dump() +
         "\n";
}

std::shared_ptr<PageRecorder> chat(const std::string& url, bool stream,
                                   Json messages = Json::array({{{"role", "user"},
                                                                 {"content", "Salut"}}}),
                                   const std::string& model = "m") {
  auto page = std::make_shared<PageRecorder>();
  Json args = {{"url", url},
               {"model", model},
               {"messages", messages},
               {"stream", stream},
               {"onChunk", "__CHANNEL__:7"}};
  ollama_chat_invoke(page->call(args));
  return page;
}

struct Road {
  std::vector<std::string> tokens;
  std::uint64_t end_index = 0;
  bool ok = false;
  std::string answer;  // decoded from the answer's JSON string
};

// Checks the order pieces -> end marker -> answer and gives what the page saw.
Road road_of(const PageRecorder& page) {
  Road road;
  const auto events = page.events();
  std::size_t i = 0;
  for (; i < events.size() && events[i].kind == PageEvent::Kind::piece; ++i) {
    EXPECT_EQ(events[i].index, i);
    road.tokens.push_back(Json::parse(events[i].text)["token"].get<std::string>());
  }
  EXPECT_EQ(events.size(), i + 2);
  if (events.size() != i + 2) return road;
  EXPECT_EQ(events[i].kind, PageEvent::Kind::end);
  road.end_index = events[i].index;
  EXPECT_EQ(road.end_index, i);
  EXPECT_EQ(events[i + 1].kind, PageEvent::Kind::answer);
  road.ok = events[i + 1].ok;
  road.answer = Json::parse(events[i + 1].text).get<std::string>();
  return road;
}

TEST(ChatHttp, StreamsPiecesAsTheServerCutsThem) {
  const std::string a = line("Bon");
  const std::string b = line("jour \xC3\xA9");
  const std::string c = line("\xC3\xA9");
  const std::size_t split = c.find('\xC3') + 1;
  FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) {
    conn.stream({a.substr(0, 7), a.substr(7) + b.substr(0, 4), b.substr(4, b.size() - 5) + "\r\n",
                 "\n  \ngarbage\n{\"done\":true}\n", c.substr(0, split), c.substr(split),
                 line("never read").substr(0, 20)});
  });
  for (const bool stream : {true, false}) {
    auto page = chat(server.base_url() + "/", stream);
    ASSERT_TRUE(page->wait_answer());
    const Road road = road_of(*page);
    const std::string whole = "Bonjour \xC3\xA9\xC3\xA9";
    EXPECT_TRUE(road.ok);
    EXPECT_EQ(road.answer, whole);
    if (stream) {
      EXPECT_EQ(road.tokens, (std::vector<std::string>{"Bon", "jour \xC3\xA9", "", "\xC3\xA9"}));
      EXPECT_EQ(page->events()[3].text, testing::chunk_event_text(whole, "\xC3\xA9"));
    } else {
      EXPECT_TRUE(road.tokens.empty());
    }
  }
}

// The body's bytes, each piece its own chunk on the wire.
std::vector<std::string> pieces_of(const std::string& body, const std::vector<std::size_t>& cuts) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    pieces.push_back(body.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(body.substr(from));
  return pieces;
}

TEST(ChatHttp, CharactersSplitAnywhereOnTheWireArriveWhole) {
  const std::string text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string body = line(text) + line("!");
  const std::size_t first = body.find(text);
  std::vector<std::vector<std::size_t>> cut_sets;
  for (std::size_t at = first; at <= first + text.size(); ++at) cut_sets.push_back({at});
  std::vector<std::size_t> every_byte;
  for (std::size_t at = 1; at < body.size(); ++at) every_byte.push_back(at);
  cut_sets.push_back(every_byte);
  for (const auto& cuts : cut_sets) {
    SCOPED_TRACE(::testing::PrintToString(cuts).substr(0, 30));
    FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) {
      conn.stream(pieces_of(body, cuts), cuts.size() > 1 ? 1 : 5);
    });
    auto page = chat(server.base_url(), true);
    ASSERT_TRUE(page->wait_answer());
    const Road road = road_of(*page);
    EXPECT_TRUE(road.ok);
    EXPECT_EQ(road.tokens, (std::vector<std::string>{text, "!"}));
    EXPECT_EQ(road.answer, text + "!");
  }
}

TEST(ChatHttp, TheBodysEndAndTheServersErrorsEndTheStream) {
  struct Case {
    std::string name;
    std::vector<std::string> segments;
    std::vector<std::string> tokens;
    bool ok;
    std::string answer;
  };
  const std::string c = line("C");
  const Case cases[] = {
      {"a last line without a line feed",
       {line("A"), line("B"), c.substr(0, c.size() - 1)},
       {"A", "B", "C"},
       true,
       "ABC"},
      {"an unfinished character at the very end", {line("A"), "\xC3"}, {"A"}, true, "A"},
      {"an error line mid-stream",
       {line("part"),
        R"({"error":"model crashed"})"
        "\n",
        line("never")},
       {"part"},
       false,
       "Erreur Ollama : model crashed"},
      {"an error as the last line, without a line feed",
       {line("A"), R"({"error":"\u00e9chec"})"},
       {"A"},
       false,
       "Erreur Ollama : \xC3\xA9"
       "chec"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FakeOllamaServer server(
        [&](const ReceivedRequest&, FakeConnection& conn) { conn.stream(k.segments); });
    for (const bool stream : {true, false}) {
      auto page = chat(server.base_url(), stream);
      ASSERT_TRUE(page->wait_answer());
      const Road road = road_of(*page);
      EXPECT_EQ(road.ok, k.ok);
      EXPECT_EQ(road.answer, k.answer);
      EXPECT_EQ(road.tokens, stream ? k.tokens : std::vector<std::string>{});
    }
  }
}

TEST(ChatHttp, SendsExactlyTheRequestOfTheChat) {
  FakeOllamaServer server([](const ReceivedRequest& request, FakeConnection& conn) {
    const std::string* auth = request.header("authorization");
    if (request.target == "/secure/api/chat" && (!auth || *auth != "Basic dXNlcjpzZWNyw6l0")) {
      conn.respond(401, "text/plain", "who?");
      return;
    }
    conn.stream({line("ok")});
  });
  const std::string body =
      std::string(2000, 'x') + "\"\n\xC3\xA9";  // long enough for curl's Expect
  auto page = chat(server.base_url(), false, Json::array({{{"role", "user"}, {"content", body}}}));
  ASSERT_TRUE(page->wait_answer());
  EXPECT_EQ(road_of(*page).answer, "ok");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/chat");
  std::set<std::string> names;
  for (const auto& [name, value] : r.headers) names.insert(name);
#if defined(_WIN32)
  // The system's client always says whether it keeps the connection; it adds nothing else.
  names.erase("connection");
#endif
  EXPECT_EQ(names, (std::set<std::string>{"host", "content-type", "accept", "content-length"}));
  EXPECT_EQ(*r.header("content-type"), "application/json");
  EXPECT_EQ(*r.header("accept"), "*/*");
  EXPECT_EQ(r.body, "{\"messages\":[{\"content\":" + text::json_string(body) +
                        ",\"role\":\"user\"}],\"model\":\"m\",\"stream\":true}");

  // Credentials of the base address travel as Basic, percent-decoded, and leave the URL.
  const std::string port = std::to_string(server.port());
  page = chat("http://user:secr%E9t@127.0.0.1:" + port + "/secure", true);
  ASSERT_TRUE(page->wait_answer());
  EXPECT_EQ(road_of(*page).answer,
            "Ollama 401 Unauthorized : who?");  // %E9 is no UTF-8: the password counts as absent
  page = chat("http://user:secr%C3%A9t@127.0.0.1:" + port + "/secure", true);
  ASSERT_TRUE(page->wait_answer());
  EXPECT_EQ(road_of(*page).answer, "ok");
  EXPECT_EQ(server.requests().back().target, "/secure/api/chat");
}

TEST(ChatHttp, RefusedAnswersAreDecodedAndCut) {
  struct Case {
    int status;
    std::string content_type;
    std::string body;
    std::string error;
  };
  const std::string e300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "\xC3\xA9";
    return s;
  }();
  const Case cases[] = {
      {404, "application/json; charset=utf-8", R"({"error":"model \"m\" not found"})",
       R"(Ollama 404 Not Found : {"error":"model \"m\" not found"})"},
      {500, "text/plain; charset=ISO-8859-1", "caf\xE9",
       "Ollama 500 Internal Server Error : caf\xC3\xA9"},
      {503, "text/plain; charset=utf-8",
       std::string("\xFF\xFE"
                   "o\0k\0",
                   6),
       "Ollama 503 Service Unavailable : ok"},
      {400, "", std::string(201, 'z'), "Ollama 400 Bad Request : " + std::string(200, 'z')},
      {400, "text/plain", e300, "Ollama 400 Bad Request : " + e300.substr(0, 400)},
      {429, "text/plain", "bad \xFF byte", "Ollama 429 Too Many Requests : bad " + kFffd + " byte"},
      {599, "", "", "Ollama 599 <unknown status code> : "},
  };
  for (const auto& c : cases) {
    FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) {
      conn.respond(c.status, c.content_type, c.body);
    });
    auto page = chat(server.base_url(), true);
    ASSERT_TRUE(page->wait_answer()) << c.status;
    const Road road = road_of(*page);
    EXPECT_FALSE(road.ok);
    EXPECT_EQ(road.end_index, 0u);
    EXPECT_EQ(road.answer, c.error);
  }
}

TEST(ChatHttp, BrokenExchanges) {
  struct Case {
    std::string name;
    std::function<void(FakeConnection&)> script;
    std::vector<std::string> tokens;
    std::string error;  // after the URL placeholder is filled in
  };
  const Case cases[] = {
      {"the body breaks after two pieces",
       [](FakeConnection& conn) {
         conn.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + line("a") + line("b"));
       },
       {"a", "b"},
       "Lecture du flux Ollama : error decoding response body"},
      {"the head breaks off",
       [](FakeConnection& conn) { conn.send("HTTP/1.1 200 OK\r\nContent-"); },
       {},
       "Connexion \xC3\xA0 Ollama impossible (URL) : error sending request for url (URL)"},
      {"nothing comes back",
       [](FakeConnection&) {},
       {},
       "Connexion \xC3\xA0 Ollama impossible (URL) : error sending request for url (URL)"},
      {"a refused body breaks",
       [](FakeConnection& conn) {
         conn.send("HTTP/1.1 502 Bad\r\nContent-Length: 50\r\n\r\nhalf");
       },
       {},
       "Ollama 502 Bad Gateway : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) { c.script(conn); });
    auto page = chat(server.base_url(), true);
    ASSERT_TRUE(page->wait_answer());
    const Road road = road_of(*page);
    std::string expected = c.error;
    for (auto at = expected.find("URL"); at != std::string::npos; at = expected.find("URL")) {
      expected.replace(at, 3, server.base_url() + "/api/chat");
    }
    EXPECT_EQ(road.tokens, c.tokens);
    EXPECT_EQ(road.answer, expected);
  }
}

// What a redirected request looked like, as the server that finally answers reports it.
std::string request_report(const ReceivedRequest& request) {
  return request.method + " " + std::to_string(request.body.size()) +
         (request.header("content-type") ? " json" : " -") +
         (request.header("authorization") ? " auth" : " -");
}

TEST(ChatHttp, RedirectsAreFollowedByTheClientsRules) {
  std::string here;
  FakeOllamaServer away([&](const ReceivedRequest& request, FakeConnection& conn) {
    if (request.target == "/return/api/chat") {
      conn.respond(307, "", "", "Location: " + here + "/b/api/chat\r\n");
    } else {
      conn.stream({line("away " + request_report(request))});
    }
  });
  const std::string there = away.base_url();
  FakeOllamaServer server([&](const ReceivedRequest& request, FakeConnection& conn) {
    const std::string path = request.target.substr(0, request.target.size() - 9);  // "/api/chat"
    if (path.starts_with("/s")) {
      // "/s301": that status, to the answering path.
      conn.respond(std::stoi(path.substr(2)), "text/plain", path == "/s304" ? "" : "moved",
                   "Location: /b/api/chat\r\n");
    } else if (path.starts_with("/hops")) {
      // "/hops3": three redirects before the answer.
      const int left = std::stoi(path.substr(5));
      if (left == 0) {
        conn.stream({line(request_report(request))});
      } else {
        conn.respond(307, "", "", "Location: /hops" + std::to_string(left - 1) + "/api/chat\r\n");
      }
    } else if (path == "/no-url") {
      conn.respond(301, "text/plain", "moved", "Location: http://[::1/api/chat\r\n");
    } else if (path == "/no-location") {
      conn.respond(302, "text/plain", "moved");
    } else if (path == "/ftp") {
      conn.respond(308, "", "moved", "Location: ftp://127.0.0.1/x\r\n");
    } else if (path == "/loop") {
      conn.respond(302, "", "", "Location: /loop/api/chat\r\n");
    } else if (path == "/get-then-307") {
      conn.respond(303, "", "", "Location: /s307/api/chat\r\n");
    } else if (path == "/away") {
      conn.respond(308, "", "", "Location: " + there + "/b/api/chat\r\n");
    } else if (path == "/away-and-back") {
      conn.respond(307, "", "", "Location: " + there + "/return/api/chat\r\n");
    } else {
      conn.stream({line(request_report(request))});
    }
  });
  here = server.base_url();
  const std::string port = std::to_string(server.port());
  const std::string size =
      std::to_string(std::string(R"({"messages":[],"model":"m","stream":true})").size());
  const std::string redirect_error = "error following redirect for url (URL)";
  struct Case {
    std::string path;
    bool credentials;
    bool ok;
    std::string answer;  // "URL" stands for the chat endpoint of the path
  };
  const Case cases[] = {
      {"/s300", false, false, "Ollama 300 Multiple Choices : moved"},
      {"/s301", true, true, "GET 0 - auth"},
      {"/s302", false, true, "GET 0 - -"},
      {"/s303", false, true, "GET 0 - -"},
      {"/s304", false, false, "Ollama 304 Not Modified : "},
      {"/s305", false, false, "Ollama 305 Use Proxy : moved"},
      {"/s306", false, false, "Ollama 306 <unknown status code> : moved"},
      {"/s307", true, true, "POST " + size + " json auth"},
      {"/s308", false, true, "POST " + size + " json -"},
      {"/s309", false, false, "Ollama 309 <unknown status code> : moved"},
      {"/no-url", false, false, "Ollama 301 Moved Permanently : moved"},
      {"/no-location", false, false, "Ollama 302 Found : moved"},
      {"/get-then-307", false, true, "GET 0 - -"},
      {"/hops10", true, true, "POST " + size + " json auth"},
      {"/hops11", false, false, "Connexion \xC3\xA0 Ollama impossible (URL) : " + redirect_error},
      {"/loop", false, false, "Connexion \xC3\xA0 Ollama impossible (URL) : " + redirect_error},
      {"/ftp", false, false, "Connexion \xC3\xA0 Ollama impossible (URL) : " + redirect_error},
      // Credentials stay with their origin, also when the redirects come back to it.
      {"/away", true, true, "away POST " + size + " json -"},
      {"/away-and-back", true, true, "POST " + size + " json -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string base =
        c.credentials ? "http://user:pw@127.0.0.1:" + port + c.path : here + c.path;
    auto page = chat(base, false, Json::array());
    ASSERT_TRUE(page->wait_answer());
    const Road road = road_of(*page);
    EXPECT_EQ(road.ok, c.ok);
    std::string expected = c.answer;
    for (auto at = expected.find("URL"); at != std::string::npos; at = expected.find("URL")) {
      expected.replace(at, 3, here + c.path + "/api/chat");
    }
    EXPECT_EQ(road.answer, expected);
  }
}

TEST(ChatHttp, ConnectionRefusedAndUpperCaseBase) {
  const std::string port = std::to_string(testing::closed_loopback_port());
  auto page = chat("HTTP://LOCALHOST:" + port + "/", true);
  ASSERT_TRUE(page->wait_answer());
  EXPECT_EQ(road_of(*page).answer,
            "Connexion \xC3\xA0 Ollama impossible (HTTP://LOCALHOST:" + port +
                "/api/chat) : error sending request for url (http://localhost:" + port +
                "/api/chat)");
}

TEST(ChatHttp, AServerThatNeverAnswersKeepsTheCallWaiting) {
  std::shared_ptr<PageRecorder> page;
  std::string url;
  {
    FakeOllamaServer server([](const ReceivedRequest&, FakeConnection& conn) { conn.hold(); });
    url = server.base_url() + "/api/chat";
    page = chat(server.base_url(), true);
    EXPECT_FALSE(page->wait_answer(std::chrono::milliseconds(700)));
    EXPECT_TRUE(page->events().empty());
  }  // the server goes away and takes the connection with it
  ASSERT_TRUE(page->wait_answer());
  EXPECT_EQ(road_of(*page).answer, "Connexion \xC3\xA0 Ollama impossible (" + url +
                                       ") : error sending request for url (" + url + ")");
}

TEST(ChatHttp, TwentyChatsWaitAtOnce) {
  constexpr int kChats = 20;
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  FakeOllamaServer server([&](const ReceivedRequest& request, FakeConnection& conn) {
    {
      // Nobody is answered before every chat has asked: they all wait together.
      std::unique_lock lock(mutex);
      ++arrived;
      all_in.notify_all();
      all_in.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == kChats; });
    }
    const std::string model = Json::parse(request.body)["model"].get<std::string>();
    std::vector<std::string> segments;
    for (int i = 0; i < 5; ++i) segments.push_back(line(model + "." + std::to_string(i) + " "));
    conn.stream(segments, 2);
  });
  std::vector<std::shared_ptr<PageRecorder>> pages;
  for (int i = 0; i < kChats; ++i)
    pages.push_back(chat(server.base_url(), i % 2 == 0, Json::array(), "m" + std::to_string(i)));
  for (int i = 0; i < kChats; ++i) {
    // The server may hold the first chats for as long as a page waits by default: wait longer.
    ASSERT_TRUE(pages[i]->wait_answer(std::chrono::seconds(60))) << i;
    const Road road = road_of(*pages[i]);
    std::string expected;
    for (int k = 0; k < 5; ++k) expected += "m" + std::to_string(i) + "." + std::to_string(k) + " ";
    EXPECT_EQ(road.answer, expected);
    EXPECT_EQ(road.tokens.size(), i % 2 == 0 ? 5u : 0u);
  }
  EXPECT_EQ(arrived, kChats);
}

// True once only the test holds the page: the chat let go of its exchange and its task.
bool only_the_test_holds(const std::shared_ptr<PageRecorder>& page) {
  for (int i = 0; i < 200 && page.use_count() > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return page.use_count() == 1;
}

TEST(ChatHttp, AChatEndsWithItsPageClosingItsConnection) {
  std::mutex mutex;
  std::condition_variable changed;
  int asked = 0;
  int closed = 0;
  FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) {
    {
      std::lock_guard lock(mutex);
      ++asked;
    }
    changed.notify_all();
    // A first line, then nothing: the chat waits in the middle of its answer.
    conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n\r\n" + line("a"));
    const bool by_client = conn.hold_until_closed();
    {
      std::lock_guard lock(mutex);
      closed += by_client ? 1 : 0;
    }
    changed.notify_all();
  });
  auto page = chat(server.base_url(), true);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return asked == 1; }));
  }
  for (int i = 0; i < 500 && page->events().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  page->leave();
  // Windows ends a pending read when its request handle closes; Wine keeps the read, and with
  // it the connection, until the server sends or closes (the chat has let go all the same).
  if (!vb::testing::running_under_wine()) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(1), [&] { return closed == 1; }))
        << "the connection is closed within a second";
  }
  EXPECT_TRUE(only_the_test_holds(page)) << "the chat's task and exchange are released";
  const auto events = page->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, PageEvent::Kind::end);
  EXPECT_FALSE(page->answer());

  // A chat that ends by itself lets go of everything too.
  FakeOllamaServer quick([&](const ReceivedRequest&, FakeConnection& conn) {
    conn.respond(200, "application/x-ndjson", line("b"));
  });
  auto answered = chat(quick.base_url(), true);
  ASSERT_TRUE(answered->wait_answer());
  EXPECT_EQ(road_of(*answered).answer, "b");
  EXPECT_TRUE(only_the_test_holds(answered));
}

TEST(ChatHttp, APageThatHasNotTakenItsPiecesHoldsTheServerBack) {
  constexpr std::size_t kBody = 32u << 20;
  std::atomic<std::size_t> sent{0};
  std::string block;
  int lines = 0;
  while (block.size() < (64u << 10)) {
    block += line(std::string(1000, static_cast<char>('a' + lines % 26)));
    ++lines;
  }
  const std::size_t blocks = kBody / block.size();
  FakeOllamaServer server([&](const ReceivedRequest&, FakeConnection& conn) {
    conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
              std::to_string(blocks * block.size()) + "\r\n\r\n");
    for (std::size_t i = 0; i < blocks && conn.send(block); ++i) sent += block.size();
  });
  auto page = std::make_shared<PageRecorder>();
  page->tokens_only_ = true;
  ollama_chat_invoke(page->call(Json{{"url", server.base_url()},
                                     {"model", "m"},
                                     {"messages", Json::array()},
                                     {"stream", true},
                                     {"onChunk", "__CHANNEL__:7"}}));
  for (int i = 0; i < 500 && page->events().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  page->set_full(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t sent_then = sent;
  const std::size_t pieces_then = page->events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(sent.load(), sent_then) << "the server is held back";
  EXPECT_LT(sent_then, blocks * block.size());
  EXPECT_EQ(page->events().size(), pieces_then) << "nothing more is handled";

  page->take_pieces();
  ASSERT_TRUE(page->wait_answer(std::chrono::seconds(60)));
  const auto events = page->events();
  const std::size_t pieces = blocks * static_cast<std::size_t>(lines);
  ASSERT_EQ(events.size(), pieces + 2);
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::string expected(1000, static_cast<char>('a' + (i % lines) % 26));
    if (events[i].index != i || events[i].text != expected) {
      ADD_FAILURE() << "piece " << i << " out of order";
      break;
    }
  }
  EXPECT_EQ(events[pieces].kind, PageEvent::Kind::end);
  EXPECT_TRUE(events.back().ok);
}

}  // namespace
}  // namespace vb::chat
