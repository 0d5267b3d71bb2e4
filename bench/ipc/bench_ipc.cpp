// bench_ipc: (a) calls of a trivial granted command through the whole road (invoke key, access
// check, dispatch, answer) against (b) bare requests on the same transport that skip the check
// and the dispatch, and against the engine's own round trip (the handler called straight from the
// shell's script world); then 10 MB arguments and answers, a refused call with a 64 MiB argument
// (time against the bare transport taking it, peak memory growth over its size), and channel
// pieces per second.
// Run under a display (Xvfb). Prints medians and ratios.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench_app.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/page_channel.hpp"

namespace {

using namespace vb;

// Replaces CALLS in the page. In batches of 100, this gives 100 batches of each of the three
// tiny-call runs.
constexpr int kCalls = 10000;
constexpr std::size_t kBigSize = 10 * 1024 * 1024;
// The number of channel pieces the ollama_chat handler sends.
constexpr std::uint64_t kPieces = 10000;

// A 10 MiB JSON string literal, built once on first use and shared by the granted and bare
// read_text_file answers, so both carry the same bytes.
const std::string& big_answer() {
  static const std::string text = "\"" + std::string(kBigSize, 'x') + "\"";
  return text;
}

// The bench's commands, served like the program's dispatcher would.
bool bench_handler(shell::PageInvocation call) {
  if (call.command == "path_exists") {
    call.reply.ok_json("true");
    return true;
  }
  if (call.command == "write_text_file") {
    call.reply.ok_json("null");
    return true;
  }
  if (call.command == "read_text_file") {
    call.reply.ok_json(big_answer());
    return true;
  }
  if (call.command == "ollama_chat") {
    const auto& args = std::get<shell::Json>(call.payload);
    // A missing onChunk gives the empty string and fails the parse, which answers with an error
    // instead of streaming.
    auto id = shell::ipc_channel_id_parse(args.value("onChunk", ""));
    if (!id) {
      call.reply.err_text("no channel");
      return true;
    }
    // The pieces are sent from a detached thread, so the reply comes only after all kPieces
    // deliveries.
    std::thread([call = std::move(call), id] {
      {
        // The inner block ends the channel's life before the reply is sent, so anything its
        // destructor delivers precedes the answer.
        shell::PageChannel channel(call.webview, *id);
        for (std::uint64_t i = 0; i < kPieces; ++i) {
          channel.deliver("{\"token\":\"t\",\"i\":" + std::to_string(i) + "}");
        }
      }
      // Inside the non-mutable lambda, call is const, so the reply is copied into a local to
      // answer through it.
      shell::ReplySlot reply = call.reply;
      reply.ok_json("\"done\"");
    }).detach();
    return true;
  }
  return false;
}

// A field of /proc/self/status, in KiB.
long status_kib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long value = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      value = std::atol(line + length + 1);
    }
  }
  std::fclose(status);
  return value;
}

// VmRSS at the latest bare:mark, the baseline bare:peak subtracts.
long g_marked_kib = 0;

// The bare side: the same transport and answer path, no key, no access check, no dispatch.
bool bare_probe(const shell::RawCall& call, shell::ReplySlot& reply) {
  if (call.command == "bare:mark") {
    // From here on VmHWM is the peak since now.
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", refs);
      std::fclose(refs);
    }
    // Taken after the reset, so the peak and the baseline start from the same point.
    g_marked_kib = status_kib("VmRSS");
    reply.ok_json("null");
  } else if (call.command == "bare:peak") {
    // Peak growth in MiB since the mark. The page divides it by 64: a peak 96 MiB above the mark
    // gives 1.5 times the argument.
    reply.ok_json(std::to_string(static_cast<double>(status_kib("VmHWM") - g_marked_kib) / 1024.0));
  } else if (call.command == "bare:path_exists") {
    reply.ok_json("true");
  } else if (call.command == "bare:write_text_file") {
    reply.ok_json("null");
  } else if (call.command == "bare:read_text_file") {
    reply.ok_json(big_answer());
  } else if (call.command == "bare:report") {
    std::printf("%s\n", call.body.c_str());
    reply.ok_json("null");
    // Exit is deferred 100 ms on the main loop so that this reply can reach the page first.
    g_timeout_add(
        100, +[](gpointer) -> gboolean { std::exit(0); }, nullptr);
  } else {
    // Unknown commands are left to the rest of the road.
    return false;
  }
  return true;
}

// The page runs warm-up calls, tiny calls, 10 MB argument and answer pairs, the refused 64 MiB
// call, then the channel, and reports through bare:report. tinyCalls rotates which of the three
// runs goes first in each batch, and pair swaps the order on odd batches.
constexpr const char* kPage = R"html(<!doctype html><html><body><script>
const core = window.__TRAMA__ ? window.__TRAMA__.core : null;
const invoke = core ? core.invoke : window.__TRAMA_INTERNALS__.invoke;
function median(a) { const s = a.slice().sort((x, y) => x - y); return s[s.length >> 1]; }
// Timers are coarse in a page, so each sample is the mean of a batch of calls.
async function batch(cmd, args, size) {
  const t = performance.now();
  for (let i = 0; i < size; i++) await invoke(cmd, args);
  return (performance.now() - t) / size;
}
// The engine's own round trip: the shell's script world posting a fixed message straight to the
// handler, with no page-side bridge. What bare adds to it is the bridge's own cost.
function floorBatch(size) {
  return new Promise((resolve) => {
    const done = (e) => { document.removeEventListener('bench-floor-done', done); resolve(Number(e.detail)); };
    document.addEventListener('bench-floor-done', done);
    document.dispatchEvent(new CustomEvent('bench-floor', { detail: size }));
  });
}
async function tinyCalls(n, size) {
  const road = [], bare = [], floor = [];
  const runs = [() => batch('path_exists', { path: '/' }, size), () => batch('bare:path_exists', { path: '/' }, size), () => floorBatch(size)];
  const into = [road, bare, floor];
  for (let i = 0; i < n / size; i++) {
    for (let k = 0; k < 3; k++) { const j = (i + k) % 3; into[j].push(await runs[j]()); }
  }
  return { roadMs: median(road), bareMs: median(bare), engineMs: median(floor),
           ratio: median(road) / median(bare), bareOverEngine: median(bare) / median(floor) };
}
async function pair(cmd, args, n, size) {
  const road = [], bare = [];
  for (let i = 0; i < n / size; i++) {
    if (i & 1) { bare.push(await batch('bare:' + cmd, args, size)); road.push(await batch(cmd, args, size)); }
    else { road.push(await batch(cmd, args, size)); bare.push(await batch('bare:' + cmd, args, size)); }
  }
  return { roadMs: median(road), bareMs: median(bare), ratio: median(road) / median(bare) };
}
(async () => {
  const r = {};
  for (let i = 0; i < 200; i++) { await invoke('path_exists', { path: '/' }); await invoke('bare:path_exists', { path: '/' }); }
  r.tiny = await tinyCalls(CALLS, 100);
  const big = 'y'.repeat(10 * 1024 * 1024);
  r.arg10mb = await pair('write_text_file', { path: '/x', content: big }, 6, 1);
  r.answer10mb = await pair('read_text_file', { path: '/x' }, 6, 1);
  // A refused call (no grant for list_dir) with a 64 MiB argument, against the bare transport
  // taking the same argument; growth is the program's peak over its size.
  const huge = 'z'.repeat(64 << 20);
  const refused = [], bareHuge = [], growth = [];
  for (let i = 0; i < 3; i++) {
    await invoke('bare:mark', {});
    let t = performance.now();
    await invoke('list_dir', { path: '/x', content: huge }).catch(() => {});
    refused.push(performance.now() - t);
    growth.push(await invoke('bare:peak', {}) / 64);
    t = performance.now();
    await invoke('bare:write_text_file', { path: '/x', content: huge });
    bareHuge.push(performance.now() - t);
  }
  r.refused64mb = { refusedMs: median(refused), bareMs: median(bareHuge),
                    ratio: median(refused) / median(bareHuge), peakGrowthOverArgument: median(growth) };
  const Channel = core ? core.Channel : null;
  if (Channel) {
    const ch = new Channel(); let got = 0, inOrder = true, endIndex = -1;
    const done = new Promise((resolve) => { ch.onend = (e) => { endIndex = e.index; resolve(); }; });
    ch.onmessage = (m) => { if (m.i !== got) inOrder = false; got++; };
    const t = performance.now();
    await invoke('ollama_chat', { onChunk: ch });
    await done;
    const s = (performance.now() - t) / 1000;
    r.channel = { pieces: got, inOrder, endIndex, perSecond: got / s };
  }
  await invoke('bare:report', r);
})();
</script></body></html>)html";

// Runs in the shell's script world next to its carrier: posts the message the carrier would post
// for a bare call, straight to the handler.
constexpr const char* kFloorScript = R"js((function () {
  const handler = window.webkit.messageHandlers.trama;
  let token = '';
  for (const b of crypto.getRandomValues(new Uint8Array(16))) token += (b < 16 ? '0' : '') + b.toString(16);
  const body = '{"path":"/"}';
  const message = [token + '\nC1\n' + JSON.stringify(window.location.href) + '\n' +
      JSON.stringify(String(self.origin)) + '\n' + body.length + '\n0\n' +
      JSON.stringify(['', 'bare:path_exists', 'j']), body];
  document.addEventListener('bench-floor', async (event) => {
    const count = event.detail;
    const t = performance.now();
    for (let i = 0; i < count; i++) await handler.postMessage(message);
    document.dispatchEvent(new CustomEvent('bench-floor-done', { detail: String((performance.now() - t) / count) }));
  });
})();)js";

}  // namespace

int main() {
  // Both the granted handler and the bare probe serve the same view.
  auto bench_app = bench::open_bench_app(bench_handler, bare_probe);
  if (!bench_app) {
    std::fprintf(stderr, "%s\n", bench_app.error().c_str());
    return 1;
  }
  WebKitWebView* view = bench_app->view->view();
  // Injected at document start into the top frame's "trama" world, so its bench-floor listener
  // exists before the page dispatches that event. DOM events cross between worlds.
  WebKitUserScript* floor = webkit_user_script_new_for_world(
      kFloorScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "trama", nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), floor);
  // The content manager holds the script after it is added, so this reference can go.
  webkit_user_script_unref(floor);
  std::string page = kPage;
  // CALLS occurs once in the page, as the argument to tinyCalls.
  page.replace(page.find("CALLS"), 5, std::to_string(kCalls));
  // The document's URL is a granted loopback address; no server is needed.
  webkit_web_view_load_html(view, page.c_str(), "http://127.0.0.1:8080/bench.html");
  // Runs the main loop. The process ends through std::exit after bare:report.
  shell::gtk::run_app(std::move(bench_app->app));
}
