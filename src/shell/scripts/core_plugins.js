// The page functions of the core plugins that do more than hand on their arguments: listeners
// with callbacks, bytes in and out. The plain ones come from the plugins' command lists, which
// also give `keys`, every command's key.
(function (api, plugins, keys) {
  const invoke = api.core.invoke;
  const internals = window.__TRAMA_INTERNALS__;

  // A listener's callback gets {message: {event, id, payload}, index}; hand on the event.
  function callbackFor(fn) {
    return api.core.transformCallback((raw) => fn(raw && raw.message));
  }
  function forget(handler) {
    if (internals && internals.unregisterCallback) internals.unregisterCallback(handler);
  }

  Object.assign(plugins.app, {
    // Resolves with a function that removes the listener.
    async onEvent(event, fn) {
      const handler = callbackFor(fn);
      await invoke(keys.app.register_listener, { event, handler });
      return async () => {
        await invoke(keys.app.remove_listener, { event, handler });
        forget(handler);
      };
    },
  });

  const event = Object.assign(plugins.event, {
    // Resolves with a function that stops the listener.
    async listen(name, fn) {
      const handler = callbackFor(fn);
      const eventId = await invoke(keys.event.listen, { event: name, handler });
      return async () => {
        await invoke(keys.event.unlisten, { event: name, eventId });
        forget(handler);
      };
    },
    async once(name, fn) {
      const stop = await event.listen(name, (e) => {
        stop();
        fn(e);
      });
      return stop;
    },
  });

  const bytes = (data) => Array.from(data instanceof ArrayBuffer ? new Uint8Array(data) : data);
  Object.assign(plugins.image, {
    new: (rgba, width, height) => invoke(keys.image.new, { rgba: bytes(rgba), width, height }),
    fromBytes: (data) => invoke(keys.image.from_bytes, { bytes: bytes(data) }),
    rgba: async (rid) => new Uint8Array(await invoke(keys.image.rgba, { rid })),
  });
})
