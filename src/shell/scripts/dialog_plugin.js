(function () {
  const i = window.__TRAMA_INTERNALS__;
  if (!i) return;
  async function invoke(cmd, args) {
    return i.invoke(cmd, args);
  }
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: String(message) }).catch(() => {});
  };
  window.confirm = async function (message) {
    return await invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();
