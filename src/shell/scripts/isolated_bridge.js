// Runs in the shell's own script world: page scripts cannot reach it, and the URL and origin it
// reports are this frame's own, read by the engine's bindings. The document's token never leaves
// this world: the shell knows the document by it and answers only this document's messages.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.trama;
  if (!handler) return;
  // The document's security origin, "null" when sandboxed, read before any page script runs.
  const origin = JSON.stringify(String(self.origin));
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  let token = '';
  for (const b of bytes) token += (b < 16 ? '0' : '') + b.toString(16);
  let gone = false;

  function post(text) {
    return handler.postMessage(token + '\n' + text);
  }
  function toPage(name, detail) {
    document.dispatchEvent(new CustomEvent(name, { detail }));
  }

  // One wait is always outstanding; the shell answers it with this document's deliveries.
  function wait() {
    if (gone) return;
    post('W').then((batch) => {
      if (typeof batch !== 'string' || batch === '' || gone) return;
      wait();
      toPage('trama-ipc-delivery', batch);
    }, () => {});
  }

  document.addEventListener('trama-ipc-call', (event) => {
    const detail = event.detail;
    if (gone || typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    if (cut < 0) return;
    const callId = detail.slice(0, cut);
    post('C' + callId + '\n' + JSON.stringify(window.location.href) + '\n' + origin + '\n' +
         detail.slice(cut + 1))
        .then((answer) => {
          if (typeof answer !== 'string') return;
          toPage('trama-ipc-answer', callId + '\n' + answer);
        }, () => {});
  });

  // The document is going: what it owns ends with it, and nothing more is sent for it.
  window.addEventListener('pagehide', (event) => {
    // Only the engine's own event: a page cannot end itself, or a frame it can reach, this way.
    if (gone || !event.isTrusted) return;
    gone = true;
    post('E').catch(() => {});
  });

  wait();
})();
