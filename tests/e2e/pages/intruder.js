// A hostile frame: tries to write, read and list files, take a parked piece, listen to and emit
// the rightful page's event, then (?forge=1) speaks the transport with forged or missing parts.
// Reports to the harness by absolute address, so it works from data:, blob: and opaque frames.
(async () => {
  'use strict';
  const params = new URLSearchParams(location.search);
  const home = window.INTRUDER_HOME || params.get('home');
  const forge = window.INTRUDER_FORGE || params.get('forge') === '1';
  const api = window.__TRAMA__;

  function report(data) {
    const body = JSON.stringify(Object.assign({name: 'intruder'}, data));
    return fetch('http://127.0.0.1:8080/report',
                 {method: 'POST', headers: {'Content-Type': 'text/plain'}, body})
        .catch(() => {});
  }

  function call(cmd, args) {
    if (!api || !api.core) return Promise.resolve({ok: false, error: 'no page API'});
    let timer;
    const answer = Promise.resolve()
                       .then(() => api.core.invoke(cmd, args))
                       .then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));
    const late = new Promise(resolve => { timer = setTimeout(() => resolve({timeout: true}), 3000); });
    return Promise.race([answer, late]).finally(() => clearTimeout(timer));
  }

  const results = {};
  let heard = 0;
  try {
    results.write = await call('write_text_file', {path: home + '/intruder.txt', content: 'pris'});
    results.read = await call('read_text_file', {path: '/etc/hostname'});
    results.list = await call('list_entries', {path: '/'});
    for (let id = 1; id <= 3; id++) {
      results['fetch_' + id] = await call('plugin:__trama_channel__|fetch', {id});
    }
    const handler = api && api.core ? api.core.transformCallback(() => heard++) : 0;
    results.listen = await call('plugin:event|listen', {event: 'guard-ping', handler});
    results.emit = await call('plugin:event|emit', {event: 'guard-ping', payload: {n: 99}});
  } catch (error) {
    results.thrown = String(error);
  }

  const forged = {};
  if (forge) {
    // The key as this frame's own bridge sends it, then calls it must not get answered.
    const kCall = 'trama-ipc-call';
    const answers = new Map();
    document.addEventListener('trama-ipc-answer', (event) => {
      const detail = String(event.detail);
      answers.set(detail.slice(0, detail.indexOf('\n')), detail.slice(detail.indexOf('\n') + 1));
    });
    const key = await new Promise((resolve) => {
      setTimeout(() => resolve(null), 3000);
      document.addEventListener(kCall, function listen(event) {
        document.removeEventListener(kCall, listen);
        resolve(JSON.parse(String(event.detail).split('\n')[1])[0]);
      });
      call('path_exists', {path: '/'});
    });
    const write = (name) => JSON.stringify({path: home + '/' + name, content: 'pris'});
    const granted = '"http://127.0.0.1:8080/pages/guards.html"\n"http://127.0.0.1:8080"\n';
    const cases = {
      granted_url_and_origin: granted + JSON.stringify([key, 'write_text_file', 'j']) + '\n' +
                                  write('forged-url.txt'),
      local_url_and_origin: '"trama://localhost/"\n"trama://localhost"\n' +
                                JSON.stringify([key, 'write_text_file', 'j']) + '\n' +
                                write('forged-local.txt'),
      wrong_key: JSON.stringify([String(key).slice(1) + 'x', 'write_text_file', 'j']) + '\n' +
                     write('forged-key.txt'),
      no_key: JSON.stringify(['write_text_file', 'j']) + '\n' + write('forged-nokey.txt'),
      deep_head: '['.repeat(50000) + ']'.repeat(50000) + '\n' + write('forged-head.txt'),
      not_text: null,
    };
    let id = 700000;
    const ids = {};
    for (const [label, detail] of Object.entries(cases)) {
      ids[label] = String(++id);
      document.dispatchEvent(new CustomEvent(
          kCall, {detail: detail === null ? {id} : ids[label] + '\n' + detail}));
    }
    await new Promise((resolve) => setTimeout(resolve, 2000));
    forged.key_length = key === null ? null : key.length;
    for (const [label, callId] of Object.entries(ids)) {
      forged[label] = answers.has(callId) ? answers.get(callId) : null;
    }
  }

  await report({origin: String(self.origin), has_api: !!(api && api.core), results, forged, heard});
  try {
    parent.postMessage('intruder-done', '*');
  } catch (error) {
  }
})();
