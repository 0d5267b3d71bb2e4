// The page side of the call road. Filled once per run; runs first in every frame.
(function () {
  // document.open() keeps this window and its bridge but drops the document's listeners: the
  // engine runs this script again for the new document, and the bridge listens anew.
  if (window.__TRAMA_INTERNALS__) {
    window.__TRAMA_INTERNALS__.listen();
    return;
  }
  const prepareMessage = @@prepare_message@@;
  const osName = @@os_name@@;
  const channelFetchCommand = @@channel_fetch_command@@;
  const invokeKey = @@invoke_key@@;

  // Taken now, before any page script runs: replacing these later cannot redirect or read what
  // the shell hands this document.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const MapCtor = Map;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapHas = uncurry(Map.prototype.has);
  const mapDelete = uncurry(Map.prototype.delete);
  const PromiseCtor = Promise;
  const promiseThen = uncurry(Promise.prototype.then);
  const jsonParse = JSON.parse;
  const jsonStringify = JSON.stringify;
  const strSlice = uncurry(String.prototype.slice);
  const strIndexOf = uncurry(String.prototype.indexOf);
  const strCharAt = uncurry(String.prototype.charAt);
  const strCharCodeAt = uncurry(String.prototype.charCodeAt);
  const fromCharCode = String.fromCharCode;
  const reflectApply = Reflect.apply;
  const toNumber = Number;
  const toText = String;
  const Uint8ArrayCtor = Uint8Array;
  const subarray = uncurry(Object.getPrototypeOf(Uint8Array.prototype).subarray);
  const decodeBase64 = atob;
  const encodeBase64 = btoa;
  const later = setTimeout;
  const CustomEventCtor = CustomEvent;
  const eventDetail = uncurry(Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get);
  const addListener = uncurry(EventTarget.prototype.addEventListener);
  const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
  const doc = document;
  const unreachedText = 'the call could not reach the shell';

  const callbacks = new MapCtor();
  const pendingCalls = new MapCtor();
  // Channels that receive text pieces: the text so far, rebuilt here, and pieces out of order.
  const textChannels = new MapCtor();
  let nextCallbackId = (crypto.getRandomValues(new Uint32Array(1))[0] >>> 8) + 1;
  let nextCallId = 1;

  function transformCallback(fn, once) {
    const id = nextCallbackId++;
    mapSet(callbacks, id, { fn: typeof fn === 'function' ? fn : () => {}, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    mapDelete(callbacks, id);
  }

  // A callback that throws does not stop the deliveries after it; its error is still reported.
  function runCallback(id, data) {
    const entry = mapGet(callbacks, id);
    if (!entry) return;
    if (entry.once) mapDelete(callbacks, id);
    try {
      entry.fn(data);
    } catch (error) {
      later(() => {
        throw error;
      });
    }
  }

  function base64ToBuffer(text) {
    const raw = decodeBase64(text);
    const bytes = new Uint8ArrayCtor(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = strCharCodeAt(raw, i);
    return bytes.buffer;
  }

  function bytesToBase64(bytes) {
    let raw = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      raw += reflectApply(fromCharCode, null, subarray(bytes, i, i + 0x8000));
    }
    return encodeBase64(raw);
  }

  // "<ok><kind><body>", the answer of one call.
  function settle(callId, answer) {
    const call = mapGet(pendingCalls, callId);
    if (!call) return;
    mapDelete(pendingCalls, callId);
    const ok = strCharAt(answer, 0) === '1';
    const kind = strCharAt(answer, 1);
    const body = strSlice(answer, 2);
    let value;
    try {
      value = kind === 'b' ? base64ToBuffer(body) : jsonParse(body);
    } catch (e) {
      value = toText(e);
    }
    (ok ? call.resolve : call.reject)(value);
  }

  // Answers come back from the engine-trusted side as "<call id>\n<ok><kind><body>".
  function onAnswer(event) {
    const detail = eventDetail(event);
    if (typeof detail !== 'string') return;
    const cut = strIndexOf(detail, '\n');
    settle(toNumber(strSlice(detail, 0, cut)), strSlice(detail, cut + 1));
  }

  function invoke(cmd, args) {
    return new PromiseCtor((resolve, reject) => {
      const { contentType, data } = prepareMessage(args === undefined ? {} : args);
      const callId = nextCallId++;
      mapSet(pendingCalls, callId, { resolve, reject });
      const binary = contentType === 'application/octet-stream';
      const head = jsonStringify([invokeKey, toText(cmd), binary ? 'b' : 'j']);
      const body = binary ? bytesToBase64(data) : data;
      const call = new CustomEventCtor('trama-ipc-call',
                                       { detail: callId + '\n' + head + '\n' + body, cancelable: true });
      // The engine-trusted side takes every call it hears; one nobody takes is answered here.
      if (dispatch(doc, call)) settle(callId, '0j' + jsonStringify(unreachedText));
    });
  }

  function drainText(id, channel) {
    while (mapHas(channel.waiting, channel.next)) {
      const token = mapGet(channel.waiting, channel.next);
      mapDelete(channel.waiting, channel.next);
      channel.full += token;
      // Each piece adds a node to the engine's joined string; reading it now and then makes it
      // whole, so an answer of many tiny pieces does not keep a node for every piece.
      if (++channel.joined >= 65536) {
        channel.joined = 0;
        strCharCodeAt(channel.full, 0);
      }
      const index = channel.next++;
      runCallback(id, { message: { full: channel.full, token }, index });
    }
    if (channel.end !== null && channel.next >= channel.end) {
      mapDelete(textChannels, id);
      runCallback(id, { end: true, index: channel.end });
    }
  }

  function textChannel(id) {
    let channel = mapGet(textChannels, id);
    if (!channel) {
      channel = { full: '', joined: 0, next: 0, waiting: new MapCtor(), end: null };
      mapSet(textChannels, id, channel);
    }
    return channel;
  }

  function textPiece(id, index, token) {
    const channel = textChannel(id);
    mapSet(channel.waiting, index, typeof token === 'string' ? token : '');
    drainText(id, channel);
  }

  function endChannel(id, index) {
    const channel = mapGet(textChannels, id);
    if (!channel) {
      runCallback(id, { end: true, index });
      return;
    }
    channel.end = index;
    drainText(id, channel);
  }

  // A piece too large to travel inline is parked for this document and fetched here.
  function fetchPiece(callbackId, index, pieceId, text) {
    // Known as a text channel from now on, so its end marker waits for this piece.
    if (text) textChannel(callbackId);
    promiseThen(invoke(channelFetchCommand, { id: pieceId }), (message) => {
      if (text) textPiece(callbackId, index, message);
      else runCallback(callbackId, { message, index });
    }, () => {
      if (text) textPiece(callbackId, index, '');
    });
  }

  // This document's deliveries, in order, from its own waiting message (see the isolated world).
  function onDelivery(event) {
    const detail = eventDetail(event);
    if (typeof detail !== 'string') return;
    let batch;
    try {
      batch = jsonParse(detail);
    } catch (e) {
      return;
    }
    for (let i = 0; i < batch.length; i++) {
      const entry = batch[i];
      const id = entry[0];
      const index = entry[1];
      switch (entry[2]) {
        case 0: runCallback(id, { message: entry[3], index }); break;
        case 1: textPiece(id, index, entry[3]); break;
        case 2: endChannel(id, index); break;
        case 3: fetchPiece(id, index, entry[3], false); break;
        case 4: fetchPiece(id, index, entry[3], true); break;
        default: break;
      }
    }
  }

  // Listening twice with the same function is listening once.
  function listen() {
    addListener(doc, 'trama-ipc-answer', onAnswer);
    addListener(doc, 'trama-ipc-delivery', onDelivery);
  }
  listen();

  Object.defineProperty(window, '__TRAMA_INTERNALS__', {
    value: Object.freeze({
      invoke, transformCallback, unregisterCallback, runCallback, osName, channelFetchCommand,
      listen
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
