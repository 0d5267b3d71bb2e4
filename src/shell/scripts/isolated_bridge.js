// Runs in the shell's own script world: page scripts cannot reach it, and the URL it reports is
// this frame's own location, read by the engine's bindings.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.trama;
  if (!handler) return;
  document.addEventListener('trama-ipc-call', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    if (cut < 0) return;
    const callId = detail.slice(0, cut);
    handler.postMessage(JSON.stringify(window.location.href) + '\n' + detail.slice(cut + 1)).then(
        (answer) => {
          if (typeof answer !== 'string') return;
          document.dispatchEvent(
              new CustomEvent('trama-ipc-answer', { detail: callId + '\n' + answer }));
        },
        () => {});
  });
})();
