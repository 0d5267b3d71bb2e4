// Runs in the shell's own script world: page scripts cannot reach it, and the URL and origin it
// reports are this frame's own, read by the engine's bindings.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.trama;
  if (!handler) return;
  // The document's security origin, "null" when sandboxed, read before any page script runs.
  const origin = JSON.stringify(String(self.origin));
  document.addEventListener('trama-ipc-call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    if (cut < 0) return;
    const callId = detail.slice(0, cut);
    handler.postMessage(JSON.stringify(window.location.href) + '\n' + origin + '\n' +
                        detail.slice(cut + 1)).then(
        (answer) => {
          if (typeof answer !== 'string') return;
          document.dispatchEvent(
              new CustomEvent('trama-ipc-answer', { detail: callId + '\n' + answer }));
        },
        () => {});
  });
})();
