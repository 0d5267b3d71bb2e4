// A long streamed answer through the whole road into a real page: with `stream` true every line
// becomes an event {full, token}, with `stream` false none does. Prints both times (and that of
// the page's very first chat, streamed), the pieces per second the page took and the bytes
// carried into the page for the streamed answer (counted on the page as they arrive, against
// what whole {full, token} pieces would have carried). Run under a display (Xvfb).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_app.hpp"
#include "chat/chat_call.hpp"
#include "fake_ollama_server.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace {

using namespace vb;
using chat::testing::FakeConnection;
using chat::testing::FakeOllamaServer;
using chat::testing::ReceivedRequest;

constexpr int kLines = 20000;

bool bench_handler(shell::PageInvocation call) {
  if (call.command != "ollama_chat") return false;
  chat::ollama_chat_invoke(std::move(call));
  return true;
}

bool report_probe(const shell::RawCall& call, shell::ReplySlot& reply) {
  if (call.command != "bare:report") return false;
  std::printf("%s\n", call.body.c_str());
  reply.ok_json("null");
  g_timeout_add(
      100, +[](gpointer) -> gboolean { std::exit(0); }, nullptr);
  return true;
}

constexpr const char* kPage = R"html(<!doctype html><html><body><script>
const core = window.__TRAMA__.core;
// Everything the shell hands this document arrives in these two events.
let carried = 0;
document.addEventListener('trama-ipc-delivery', (e) => { carried += e.detail.length; });
document.addEventListener('trama-ipc-answer', (e) => { carried += e.detail.length; });
async function chat(stream, model = 'm') {
  const ch = new core.Channel();
  let pieces = 0, bytes = 0, lastFull = 0;
  ch.onmessage = (m) => { pieces++; lastFull = m.full.length; };
  const ended = new Promise((resolve) => { ch.onend = resolve; });
  const t = performance.now();
  const before = carried;
  const answer = await core.invoke('ollama_chat',
      { url: 'URL', model, messages: [], stream, onChunk: ch });
  await ended;
  const ms = performance.now() - t;
  return { ms, pieces, lastFull, answerLength: answer.length, bytesCarried: carried - before };
}
(async () => {
  // The page's first chat, before anything has warmed up: it too must carry its pieces fast.
  const first = await chat(true);
  await chat(false);  // warm up
  const falses = [];
  for (let i = 0; i < 5; i++) falses.push((await chat(false)).ms);
  falses.sort((a, b) => a - b);
  const r = { firstChatOfPage: first, streamFalseMedianMs: falses[2],
              streamTrue: await chat(true) };
  r.piecesPerSecond = r.streamTrue.pieces / (r.streamTrue.ms / 1000);
  r.bytesWholePiecesWouldCarry = BYTES;
  // Half the answer carries half the bytes when the cost is linear.
  r.halfAnswer = await chat(true, 'half');
  r.bytesCarriedRatioFullToHalf = r.streamTrue.bytesCarried / r.halfAnswer.bytesCarried;
  r.bytesCarriedPerAnswerByte = r.streamTrue.bytesCarried / r.streamTrue.answerLength;
  r.pieceCostMs = r.streamTrue.ms - r.streamFalseMedianMs;
  await core.invoke('bare:report', r);
})();
</script></body></html>)html";

}  // namespace

int main() {
  const std::string body = chat::testing::long_answer_lines(kLines);
  const std::string half = chat::testing::long_answer_lines(kLines / 2);
  FakeOllamaServer server([&](const ReceivedRequest& request, FakeConnection& conn) {
    const std::string& answer = request.body.find("\"half\"") != std::string::npos ? half : body;
    conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nContent-Length: " +
              std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n");
    conn.send(answer);
  });
  auto bench_app = bench::open_bench_app(bench_handler, report_probe);
  if (!bench_app) {
    std::fprintf(stderr, "%s\n", bench_app.error().c_str());
    return 1;
  }
  WebKitWebView* view = bench_app->view->view();
  std::string page = kPage;
  page.replace(page.find("URL"), 3, server.base_url());
  // Each event is {"full":...,"token":...}: the text so far grows by one piece per line.
  std::uint64_t bytes = 0;
  std::uint64_t full = 0;
  for (int i = 0; i < kLines; ++i) {
    const std::uint64_t token = static_cast<std::uint64_t>(4 + i % 5);
    full += token;
    bytes += full + token + 20;
  }
  page.replace(page.find("BYTES"), 5, std::to_string(bytes));
  std::printf("answer lines: %d, body bytes: %zu\n", kLines, body.size());
  std::fflush(stdout);
  webkit_web_view_load_html(view, page.c_str(), "http://127.0.0.1:8080/bench.html");
  shell::gtk::run_app(std::move(bench_app->app));
}
