// The page side of the call road. Filled once per run; runs first in every frame.
(function () {
  if (window.__TRAMA_INTERNALS__) return;
  const prepareMessage = @@prepare_message@@;
  const osName = @@os_name@@;
  const channelFetchCommand = @@channel_fetch_command@@;
  const invokeKey = @@invoke_key@@;

  const callbacks = new Map();
  const pendingCalls = new Map();
  let nextCallbackId = (crypto.getRandomValues(new Uint32Array(1))[0] >>> 8) + 1;
  let nextCallId = 1;

  function transformCallback(fn, once) {
    const id = nextCallbackId++;
    callbacks.set(id, { fn: typeof fn === 'function' ? fn : () => {}, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }

  function base64ToBuffer(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  }

  function bytesToBase64(bytes) {
    let raw = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      raw += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(raw);
  }

  // Answers come back from the engine-trusted side as "<call id>\n<ok><kind><body>".
  document.addEventListener('trama-ipc-answer', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    const callId = Number(detail.slice(0, cut));
    const call = pendingCalls.get(callId);
    if (!call) return;
    pendingCalls.delete(callId);
    const ok = detail.charAt(cut + 1) === '1';
    const kind = detail.charAt(cut + 2);
    const body = detail.slice(cut + 3);
    let value;
    try {
      value = kind === 'b' ? base64ToBuffer(body) : JSON.parse(body);
    } catch (e) {
      value = String(e);
    }
    (ok ? call.resolve : call.reject)(value);
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const { contentType, data } = prepareMessage(args === undefined ? {} : args);
      const callId = nextCallId++;
      pendingCalls.set(callId, { resolve, reject });
      const binary = contentType === 'application/octet-stream';
      const head = JSON.stringify([invokeKey, String(cmd), binary ? 'b' : 'j']);
      const body = binary ? bytesToBase64(data) : data;
      document.dispatchEvent(
          new CustomEvent('trama-ipc-call', { detail: callId + '\n' + head + '\n' + body }));
    });
  }

  // A piece too large for a script is parked on the native side and fetched here.
  function fetchPiece(callbackId, index, pieceId) {
    invoke(channelFetchCommand, { id: pieceId }).then(
        (message) => runCallback(callbackId, { message, index }), () => {});
  }

  Object.defineProperty(window, '__TRAMA_INTERNALS__', {
    value: Object.freeze({
      invoke, transformCallback, unregisterCallback, runCallback, fetchPiece, osName,
      channelFetchCommand
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
