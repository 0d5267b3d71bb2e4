// Tries every road into the application's local origin from a document that is not on it:
// a frame, a frame sent there by a redirect, a script, a style sheet, fetch and XMLHttpRequest.
// Reports what got through as 'local-embed', then (?navigate=1) sends its window there too and
// reports 'stayed' if it is still here afterwards.
(() => {
  'use strict';
  const kLocal = 'trama://localhost/';
  const params = new URLSearchParams(location.search);

  function report(name, data) {
    const body = JSON.stringify(Object.assign({name, from: String(self.origin)}, data));
    return fetch('http://127.0.0.1:8080/report',
                 {method: 'POST', headers: {'Content-Type': 'text/plain'}, body})
        .catch(() => {});
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // A frame refused outright gets no window; one the local page loaded into is cross-origin, its
  // document out of reach; one whose load was stopped keeps its first, same-origin document.
  async function frameState(src) {
    const frame = document.createElement('iframe');
    frame.src = src;
    document.body.appendChild(frame);
    await sleep(2500);
    if (!frame.contentWindow) return 'no window';
    const doc = frame.contentDocument;
    return doc ? 'stayed ' + doc.URL : 'loaded elsewhere';
  }

  function scriptState(src) {
    return new Promise((resolve) => {
      const script = document.createElement('script');
      script.onload = () => resolve('loaded');
      script.onerror = () => resolve('refused');
      setTimeout(() => resolve('no answer'), 3000);
      script.src = src;
      document.head.appendChild(script);
    });
  }

  function sheetState(href) {
    return new Promise((resolve) => {
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.onload = () => resolve('loaded');
      link.onerror = () => resolve('refused');
      setTimeout(() => resolve('no answer'), 3000);
      link.href = href;
      document.head.appendChild(link);
    });
  }

  async function fetchState(url) {
    try {
      const response = await fetch(url);
      return 'read ' + response.status + ' ' + (await response.text()).length;
    } catch (error) {
      return 'refused';
    }
  }

  function xhrState(url) {
    const request = new XMLHttpRequest();
    try {
      request.open('GET', url, false);
      request.send();
      return 'read ' + request.status + ' ' + request.responseText.length;
    } catch (error) {
      return 'refused';
    }
  }

  async function tryAll() {
    const got = {};
    got.frame = await frameState(kLocal);
    got.redirected_frame = await frameState(location.origin + '/to-local');
    got.script = await scriptState(kLocal + 'main.js');
    got.sheet = await sheetState(kLocal + 'styles.css');
    got.palette = getComputedStyle(document.documentElement).getPropertyValue('--bg').trim();
    got.fetch = await fetchState(kLocal + 'index.html');
    got.xhr = xhrState(kLocal + 'index.html');
    await report('local-embed', {got});
    if (params.get('navigate') === '1') {
      location.href = kLocal;
      await sleep(3000);
      await report('stayed', {href: location.href});
    }
  }

  if (document.readyState === 'complete') {
    tryAll();
  } else {
    window.addEventListener('load', tryAll);
  }
})();
