// Runs in the shell's own script world: page scripts cannot reach it, and the URL and origin it
// reports are this frame's own, read by the engine's bindings. The document's token never leaves
// this world: the shell knows the document by it and answers only this document's messages.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.trama;
  if (!handler) return;
  const argumentLimit = @@argument_limit@@;
  const headLimit = @@head_limit@@;
  const inlineBodyLimit = @@inline_body_limit@@;
  const argumentLimitText = @@argument_limit_text@@;
  const goneText = 'the page that made this call has gone';
  const unansweredText = 'the command ended without answering';

  // The document's security origin, "null" when sandboxed, read before any page script runs.
  const origin = JSON.stringify(String(self.origin));
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  let token = '';
  for (const b of bytes) token += (b < 16 ? '0' : '') + b.toString(16);
  let gone = false;

  function post(message) {
    try {
      return Promise.resolve(handler.postMessage(message));
    } catch (error) {
      return Promise.reject(error);
    }
  }
  function toPage(name, detail) {
    return document.dispatchEvent(new CustomEvent(name, { detail, cancelable: true }));
  }
  function answerHere(callId, text) {
    toPage('trama-ipc-answer', callId + '\n0j' + JSON.stringify(text));
  }

  // One wait is always outstanding; the shell answers it with this document's deliveries.
  function wait() {
    if (gone) return;
    post(token + '\nW').then((batch) => {
      if (typeof batch !== 'string' || batch === '' || gone) return;
      wait();
      toPage('trama-ipc-delivery', batch);
    }, () => {});
  }

  function onCall(event) {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    if (cut < 0) return;
    const callId = detail.slice(0, cut);
    if (!/^[0-9]{1,16}$/.test(callId)) return;
    // Heard: the page's bridge settles the call itself when nobody takes it.
    event.preventDefault();
    if (gone) {
      answerHere(callId, goneText);
      return;
    }
    let headEnd = detail.indexOf('\n', cut + 1);
    if (headEnd < 0) headEnd = detail.length;
    const headLength = headEnd - cut - 1;
    const bodyLength = Math.max(0, detail.length - headEnd - 1);
    // The engine drops a message past a gigabyte unanswered: refuse it before it is posted.
    if (bodyLength > argumentLimit) {
      answerHere(callId, argumentLimitText);
      return;
    }
    const head = detail.slice(cut + 1, cut + 1 + Math.min(headLength, headLimit));
    const meta = token + '\nC' + callId + '\n' + JSON.stringify(window.location.href) + '\n' +
        origin + '\n' + bodyLength + '\n' + (headLength > headLimit ? '1' : '0') + '\n' + head;
    // A large body waits until the shell has admitted its call ("+"): a refused one never
    // crosses.
    const body = detail.slice(headEnd + 1);
    const held = bodyLength > inlineBodyLimit;
    post([meta, held ? null : body]).then((answer) => {
      if (!held || answer !== '+') return answer;
      return post([token + '\nB' + callId, body]);
    }).then((answer) => {
      // "": no call of this run, no answer.
      if (answer === '') return;
      toPage('trama-ipc-answer', callId + '\n' +
          (typeof answer === 'string' ? answer : '0j' + JSON.stringify(unansweredText)));
    }, () => answerHere(callId, goneText));
  }

  function onPagehide(event) {
    // Only the engine's own event: a page cannot end itself, or a frame it can reach, this way.
    if (gone || !event.isTrusted) return;
    end();
  }

  function end() {
    gone = true;
    post(token + '\nE').catch(() => {});
  }

  // document.open() keeps the window but makes a new document, and the engine runs this script
  // again for it: the replaced document ends here, and the new one gets a token of its own.
  // (A property of this world's window: the page's window object does not have it.)
  const replaced = window.__tramaCarrierEnd__;
  if (replaced) replaced();
  window.__tramaCarrierEnd__ = () => {
    document.removeEventListener('trama-ipc-call', onCall);
    window.removeEventListener('pagehide', onPagehide);
    if (!gone) end();
  };

  document.addEventListener('trama-ipc-call', onCall);
  window.addEventListener('pagehide', onPagehide);
  wait();
})();
