// ollama_chat from the page through a Channel, against a fake model server on the other port.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "e2e_harness.hpp"

namespace vb::e2e {
namespace {

using namespace std::chrono_literals;

struct ServerLog {
  std::mutex mutex;
  std::vector<std::string> bodies;
  std::vector<httplib::Headers> headers;
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};
  std::condition_variable arrival;
  int arrived = 0;  // under `mutex`
};

// The answer to "question N" comes in four chunks: a line cut in two, a blank line, a line that
// is no JSON, a CRLF line, and a last line without a message.
std::vector<std::string> answer_chunks(const std::string& number) {
  const std::string first =
      R"({"model":"conteur","message":{"role":"assistant","content":"Réponse"},"done":false})";
  const std::string number_line = R"({"message":{"content":")" + number + R"("}})";
  return {
      first.substr(0, 20),
      first.substr(20) + "\n\npas du json\n" + R"({"message":{"content":" n°"}} )" + "\r\n" +
          number_line.substr(0, 10),
      number_line.substr(10) + "\n",
      R"({"message":{"content":" 🐢"}})" + std::string("\n") + R"({"model":"conteur","done":true})" +
          "\n",
  };
}

Json expected_pieces(const std::string& number) {
  const std::string answer = "Réponse n°" + number + " 🐢";
  return Json::array({{{"full", "Réponse"}, {"token", "Réponse"}},
                      {{"full", "Réponse n°"}, {"token", " n°"}},
                      {{"full", "Réponse n°" + number}, {"token", number}},
                      {{"full", answer}, {"token", " 🐢"}},
                      {{"full", answer}, {"token", ""}}});
}

// Model "conteur" streams answer_chunks with a pause between chunks, once `hold_for` requests
// have arrived (or after 20 s); model "panne" breaks off with the server's error after one piece;
// model "refus" is refused.
void serve_fake_model(Session& session, std::shared_ptr<ServerLog> log,
                      std::chrono::milliseconds pause, int hold_for = 0) {
  auto& server = session.routes_8081();
  // Enough threads that twenty chats are all in flight together.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.Post("/api/chat", [log, pause, hold_for](const httplib::Request& req,
                                                  httplib::Response& res) {
    {
      std::lock_guard lock(log->mutex);
      log->bodies.push_back(req.body);
      log->headers.push_back(req.headers);
    }
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_discarded() && body.value("model", "") == "panne") {
      res.set_content(std::string(R"({"message":{"content":"Répon"}})") + "\n" +
                          R"({"error":"le modèle s'est arrêté"})" + "\n" +
                          R"({"message":{"content":"jamais"}})" + "\n",
                      "application/x-ndjson");
      return;
    }
    if (body.is_discarded() || body.value("model", "") != "conteur") {
      res.status = 500;
      res.set_content("le modèle a refusé", "text/plain; charset=utf-8");
      return;
    }
    std::string question = body["messages"][0].value("content", "");
    auto chunks = std::make_shared<std::vector<std::string>>(
        answer_chunks(question.substr(question.find(' ') + 1)));
    auto next = std::make_shared<std::size_t>(0);
    int now = ++log->in_flight;
    int most = log->most_in_flight;
    while (now > most && !log->most_in_flight.compare_exchange_weak(most, now)) {
    }
    {
      // Nobody is answered before every chat has asked: the count proves they wait together,
      // however slowly the machine starts them.
      std::unique_lock lock(log->mutex);
      ++log->arrived;
      log->arrival.notify_all();
      log->arrival.wait_for(lock, 20s, [&] { return log->arrived >= hold_for; });
    }
    res.set_chunked_content_provider(
        "application/x-ndjson", [log, pause, chunks, next](std::size_t, httplib::DataSink& sink) {
          if (*next > 0) std::this_thread::sleep_for(pause);
          const std::string& chunk = (*chunks)[(*next)++];
          sink.write(chunk.data(), chunk.size());
          if (*next == chunks->size()) {
            --log->in_flight;
            sink.done();
          }
          return true;
        });
  });
}

std::string chat_page(const std::string& model, bool stream, int count, bool sync) {
  return page_url("chat.html?url=" + query_escape(std::string(kOtherPortOrigin) + "/") +
                  "&model=" + model + "&stream=" + (stream ? "true" : "false") +
                  "&count=" + std::to_string(count) + (sync ? "&sync=1" : ""));
}

Json end_marker(int index) {
  return Json{{"end", true}, {"index", index}};
}

struct ChatCase {
  const char* label;
  const char* model;
  bool stream;
  Json pieces;
  Json answer;
};

TEST(E2eChat, OneChatAnswersThroughItsChannel) {
  const ChatCase cases[] = {
      {"streamed", "conteur", true, expected_pieces("0"), answered("Réponse n°0 🐢")},
      {"not streamed", "conteur", false, Json::array(), answered("Réponse n°0 🐢")},
      {"refused", "refus", true, Json::array(),
       failed_with("Ollama 500 Internal Server Error : le modèle a refusé")},
      {"broken off by the server", "panne", true,
       Json::array({{{"full", "Répon"}, {"token", "Répon"}}}),
       failed_with("Erreur Ollama : le modèle s'est arrêté")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Session session;
    auto log = std::make_shared<ServerLog>();
    serve_fake_model(session, log, 50ms);
    ASSERT_TRUE(session.open(chat_page(c.model, c.stream, 1, false))) << session.diagnostics();
    auto report = session.wait_report("chat");
    ASSERT_TRUE(report) << session.diagnostics();
    const Json& chat = (*report)["chats"][0];
    EXPECT_EQ(chat["answer"], c.answer);
    EXPECT_EQ(chat["pieces"], c.pieces);
    EXPECT_EQ(chat["end"], end_marker(static_cast<int>(c.pieces.size())));
    // Every piece, then the end marker, then the answer.
    Json order = Json::array();
    for (std::size_t i = 0; i < c.pieces.size(); ++i) order.push_back("piece");
    order.push_back("end");
    order.push_back("answer");
    EXPECT_EQ(chat["order"], order);

    // One request, with the streaming body whatever the page asked for.
    std::lock_guard lock(log->mutex);
    ASSERT_EQ(log->bodies.size(), 1u);
    EXPECT_EQ(log->bodies[0],
              std::string(R"({"messages":[{"content":"question 0","role":"user"}],)") +
                  R"("model":")" + c.model + R"(","stream":true})");
    const auto& headers = log->headers[0];
    auto header = [&](const char* key) {
      auto it = headers.find(key);
      return it == headers.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(header("Content-Type"), "application/json");
    EXPECT_EQ(header("Accept"), "*/*");
    EXPECT_EQ(header("Authorization"), "(none)");
    EXPECT_EQ(header("Expect"), "(none)");
    EXPECT_EQ(header("User-Agent"), "(none)");
    EXPECT_TRUE(session.program_running()) << session.diagnostics();
  }
}

TEST(E2eChat, TwentyChatsAtOnceWhileCommandsKeepAnswering) {
  constexpr int kChats = 20;
  Session session;
  auto log = std::make_shared<ServerLog>();
  // Held until all have asked, then about a second per chat, so the synchronous calls run while
  // all of them are open.
  serve_fake_model(session, log, 350ms, kChats);
  ASSERT_TRUE(session.open(chat_page("conteur", true, kChats, true))) << session.diagnostics();
  auto report = session.wait_report("chat", 40s);
  ASSERT_TRUE(report) << session.diagnostics();

  const Json& chats = (*report)["chats"];
  ASSERT_EQ(chats.size(), static_cast<std::size_t>(kChats));
  for (int i = 0; i < kChats; ++i) {
    SCOPED_TRACE("chat " + std::to_string(i));
    const std::string number = std::to_string(i);
    EXPECT_EQ(chats[i]["answer"], answered("Réponse n°" + number + " 🐢"));
    EXPECT_EQ(chats[i]["pieces"], expected_pieces(number));
    EXPECT_EQ(chats[i]["end"], end_marker(5));
  }
  EXPECT_EQ(log->bodies.size(), static_cast<std::size_t>(kChats));
  EXPECT_EQ(log->most_in_flight.load(), kChats) << "the chats waited one after another";

  const Json& sync = (*report)["sync"];
  EXPECT_GE(sync["calls"].get<int>(), 5) << sync;
  EXPECT_EQ(sync["answers"], sync["calls"]) << sync;
  EXPECT_LT(sync["slowest_ms"].get<double>(), 500) << sync;
  EXPECT_TRUE(session.program_running()) << session.diagnostics();
}

}  // namespace
}  // namespace vb::e2e
