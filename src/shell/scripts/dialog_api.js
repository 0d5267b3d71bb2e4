// window.__TRAMA__.dialog: message, ask, confirm, open and save.
(function () {
  const api = window.__TRAMA__;
  if (!api || api.dialog) return;
  const invoke = api.core.invoke;

  function options(extra) {
    return typeof extra === 'string' ? { title: extra } : (extra || {});
  }

  async function message(text, opts) {
    const o = options(opts);
    return invoke('plugin:dialog|message', {
      message: String(text), title: o.title, kind: o.kind, buttons: o.buttons || 'Ok'
    });
  }

  async function ask(text, opts) {
    const o = options(opts);
    const chosen = await invoke('plugin:dialog|message', {
      message: String(text), title: o.title, kind: o.kind, buttons: 'YesNo'
    });
    return chosen === 'Yes';
  }

  async function confirm(text, opts) {
    const o = options(opts);
    const chosen = await invoke('plugin:dialog|message', {
      message: String(text), title: o.title, kind: o.kind, buttons: 'OkCancel'
    });
    return chosen === 'Ok';
  }

  async function open(opts = {}) {
    return invoke('plugin:dialog|open', opts);
  }

  async function save(opts = {}) {
    return invoke('plugin:dialog|save', opts);
  }

  api.dialog = Object.freeze({ message, ask, confirm, open, save });
})();
