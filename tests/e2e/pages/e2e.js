// Helpers for the end-to-end test pages: call commands through the page API, post findings.
(function () {
  'use strict';
  const params = new URLSearchParams(location.search);

  function report(name, data) {
    const body = JSON.stringify(Object.assign({name, href: location.href}, data || {}));
    // text/plain keeps the post a simple request from any origin.
    return fetch('/report', {method: 'POST', headers: {'Content-Type': 'text/plain'}, body})
        .catch(() => {});
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error instanceof Error) return error.name + ': ' + error.message;
    return JSON.stringify(error);
  }

  // Settles to {ok: true, value}, {ok: false, error} or, without an answer in time, {timeout: true}.
  function call(cmd, args, ms) {
    const api = window.__TRAMA__;
    if (!api || !api.core) return Promise.resolve({ok: false, error: 'no page API'});
    let timer;
    const answer = Promise.resolve()
                       .then(() => api.core.invoke(cmd, args))
                       .then(value => ({ok: true, value}), error => ({ok: false, error: errorText(error)}));
    const late = new Promise(resolve => {
      timer = setTimeout(() => resolve({timeout: true}), ms || 5000);
    });
    return Promise.race([answer, late]).finally(() => clearTimeout(timer));
  }

  window.addEventListener('error', e => report('page-error', {message: String(e.message), line: e.lineno}));
  window.addEventListener('unhandledrejection', e => report('page-error', {message: errorText(e.reason)}));

  window.e2e = {report, call, errorText, param: key => params.get(key)};
})();
