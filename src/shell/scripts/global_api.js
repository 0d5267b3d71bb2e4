// window.__TRAMA__: the page functions of the shell.
(function () {
  const internals = window.__TRAMA_INTERNALS__;
  if (!internals || window.__TRAMA__) return;

  // Pieces may arrive out of order when a large one is fetched; hand them on in index order.
  class Channel {
    #nextIndex = 0;
    #waiting = new Map();
    #endIndex = null;
    constructor(onmessage) {
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      this.onend = null;
      this.id = internals.transformCallback((raw) => this.#receive(raw));
    }
    #receive(raw) {
      if (raw && raw.end === true) {
        this.#endIndex = raw.index;
      } else if (raw) {
        this.#waiting.set(raw.index, raw.message);
      }
      while (this.#waiting.has(this.#nextIndex)) {
        const message = this.#waiting.get(this.#nextIndex);
        this.#waiting.delete(this.#nextIndex);
        this.#nextIndex++;
        this.onmessage(message);
      }
      if (this.#endIndex !== null && this.#nextIndex >= this.#endIndex) {
        internals.unregisterCallback(this.id);
        const index = this.#endIndex;
        this.#endIndex = null;
        if (typeof this.onend === 'function') this.onend({ end: true, index });
      }
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }

  async function invoke(cmd, args = {}) {
    return internals.invoke(cmd, args);
  }

  function transformCallback(fn, once = false) {
    return internals.transformCallback(fn, once);
  }

  Object.defineProperty(window, '__TRAMA__', {
    value: { core: { invoke, Channel, transformCallback }, os: { name: internals.osName } },
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
