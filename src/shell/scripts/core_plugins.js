// window.__TRAMA__.app, .event, .image, .menu, .path, .resources, .webview and .window: the page
// functions of the shell's core plugins.
(function () {
  const api = window.__TRAMA__;
  if (!api || !api.core || api.window) return;
  const invoke = api.core.invoke;
  const internals = window.__TRAMA_INTERNALS__;
  const command = (plugin, name) => (args) => invoke('plugin:' + plugin + '|' + name, args || {});

  // A listener's callback gets {message: {event, id, payload}, index}; hand on the event.
  function callbackFor(fn) {
    return api.core.transformCallback((raw) => fn(raw && raw.message));
  }
  function forget(handler) {
    if (internals && internals.unregisterCallback) internals.unregisterCallback(handler);
  }

  const app = {
    version: command('app', 'version'),
    name: command('app', 'name'),
    tramaVersion: command('app', 'trama_version'),
    identifier: command('app', 'identifier'),
    bundleType: command('app', 'bundle_type'),
    supportsMultipleWindows: command('app', 'supports_multiple_windows'),
    // Resolves with a function that removes the listener.
    async onEvent(event, fn) {
      const handler = callbackFor(fn);
      await invoke('plugin:app|register_listener', { event, handler });
      return async () => {
        await invoke('plugin:app|remove_listener', { event, handler });
        forget(handler);
      };
    },
  };

  const event = {
    // Resolves with a function that stops the listener.
    async listen(name, fn) {
      const handler = callbackFor(fn);
      const eventId = await invoke('plugin:event|listen', { event: name, handler });
      return async () => {
        await invoke('plugin:event|unlisten', { event: name, eventId });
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
    emit: (name, payload) => invoke('plugin:event|emit', { event: name, payload }),
    emitTo: (target, name, payload) =>
      invoke('plugin:event|emit_to', { target, event: name, payload }),
  };

  const bytes = (data) => Array.from(data instanceof ArrayBuffer ? new Uint8Array(data) : data);
  const image = {
    new: (rgba, width, height) => invoke('plugin:image|new', { rgba: bytes(rgba), width, height }),
    fromBytes: (data) => invoke('plugin:image|from_bytes', { bytes: bytes(data) }),
    fromPath: (path) => invoke('plugin:image|from_path', { path }),
    rgba: async (rid) => new Uint8Array(await invoke('plugin:image|rgba', { rid })),
    size: (rid) => invoke('plugin:image|size', { rid }),
  };

  const menuCommands = [
    'new', 'append', 'prepend', 'insert', 'remove', 'remove_at', 'items', 'get', 'popup',
    'create_default', 'set_as_app_menu', 'set_as_window_menu', 'text', 'set_text', 'is_enabled',
    'set_enabled', 'set_accelerator', 'set_as_windows_menu_for_nsapp',
    'set_as_help_menu_for_nsapp', 'is_checked', 'set_checked', 'set_icon',
  ];
  const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  const menu = {};
  for (const name of menuCommands) menu[camel(name)] = command('menu', name);

  const path = {
    resolveDirectory: (directory, p) => invoke('plugin:path|resolve_directory', { directory, path: p }),
    resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
    normalize: (p) => invoke('plugin:path|normalize', { path: p }),
    join: (...paths) => invoke('plugin:path|join', { paths }),
    dirname: (p) => invoke('plugin:path|dirname', { path: p }),
    extname: (p) => invoke('plugin:path|extname', { path: p }),
    basename: (p, ext) => invoke('plugin:path|basename', { path: p, ext }),
    isAbsolute: (p) => invoke('plugin:path|is_absolute', { path: p }),
  };

  const resources = { close: (rid) => invoke('plugin:resources|close', { rid }) };

  const webview = {
    getAll: command('webview', 'get_all_webviews'),
    position: (label) => invoke('plugin:webview|webview_position', { label }),
    size: (label) => invoke('plugin:webview|webview_size', { label }),
    toggleDevtools: (label) => invoke('plugin:webview|internal_toggle_devtools', { label }),
  };

  const windowGetters = [
    'get_all_windows', 'scale_factor', 'inner_position', 'outer_position', 'inner_size',
    'outer_size', 'is_fullscreen', 'is_minimized', 'is_maximized', 'is_focused', 'is_decorated',
    'is_resizable', 'is_maximizable', 'is_minimizable', 'is_closable', 'is_visible', 'is_enabled',
    'title', 'current_monitor', 'primary_monitor', 'available_monitors', 'cursor_position',
    'theme', 'is_always_on_top', 'activity_name', 'scene_identifier',
  ];
  const win = {};
  for (const name of windowGetters) {
    win[camel(name)] = (label) => invoke('plugin:window|' + name, { label });
  }
  win.monitorFromPoint = (x, y, label) => invoke('plugin:window|monitor_from_point', { x, y, label });
  win.toggleMaximize = (label) => invoke('plugin:window|internal_toggle_maximize', { label });

  Object.assign(api, {
    app: Object.freeze(app), event: Object.freeze(event), image: Object.freeze(image),
    menu: Object.freeze(menu), path: Object.freeze(path), resources: Object.freeze(resources),
    webview: Object.freeze(webview), window: Object.freeze(win),
  });
})();
