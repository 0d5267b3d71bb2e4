// Runs the local page's own script in the real web view: loaded before it, this stands in for
// the five commands it calls that the program does not serve (in terms of those it does), then
// drives the page through its flows as a user would and reports what the page showed.
(function () {
  'use strict';
  const core = window.__TRAMA__.core;
  const invoke = core.invoke;
  const root = e2e.param('dir');
  const calls = [];  // [command, path] of every call the page made
  const join = (dir, name) => dir.replace(/\/$/, '') + '/' + name;
  const parentOf = p => p === root ? null : p.slice(0, p.lastIndexOf('/'));
  const standIns = {
    async list_dir({path}) {
      const dir = path || root;
      const entries = await invoke('list_entries', {path: dir});
      return {path: dir, parent: parentOf(dir),
              items: entries.map(e => ({name: e.name, path: join(dir, e.name), is_dir: e.is_dir, size: 0}))};
    },
    async read_text_file({path}) {
      return {path, content: await invoke('read_text_file', {path})};
    },
    async create_text_file({dir, name}) {
      const path = join(dir, name);
      await invoke('write_text_file', {path, content: ''});
      return path;
    },
    async delete_file({path}) {
      await invoke('delete_path', {path});
      return null;
    },
    async save_file() { return null; },
    async open_file() { return null; },
  };
  core.invoke = (cmd, args = {}) => {
    calls.push([cmd, args.path || args.dir || '']);
    return standIns[cmd] ? standIns[cmd](args) : invoke(cmd, args);
  };
  // The dialog facility's own confirm, which the access check refuses.
  const refusedConfirm = window.confirm;

  const $ = id => document.getElementById(id);
  // Every text the status line shows, in order: some last only until a listing replaces them.
  const shown = [];
  window.addEventListener('DOMContentLoaded', () => {
    new MutationObserver(() => shown.push($('status').textContent))
        .observe($('status'), {childList: true, characterData: true, subtree: true});
  });
  const status = () => $('status').textContent;
  const title = () => $('fileName').textContent;
  const rows = () => [...document.querySelectorAll('#fileList .row .name')].map(n => n.textContent);
  const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
  async function until(test, what) {
    for (let i = 0; i < 100; ++i) {
      if (test()) return true;
      await sleep(50);
    }
    throw new Error('the page never showed ' + what + ' (status: ' + status() + ')');
  }
  const clickRow = name => [...document.querySelectorAll('#fileList .row')]
                               .find(r => r.querySelector('.name').textContent === name).click();
  const exists = async name => (await e2e.call('path_exists', {path: join(root, name)})).value;
  const deletes = () => calls.filter(c => c[0] === 'delete_file').map(c => c[1]);

  async function drive() {
    const seen = {};
    await until(() => rows().includes('a.md'), 'the listing');
    seen.listing = {rows: rows(), status: status(), shown: $('pathDisplay').textContent};

    clickRow('a.md');
    await until(() => status() === 'Ouvert : ' + join(root, 'a.md'), 'the opened note');
    seen.open = {editor: $('editor').value, title: title()};

    $('editor').value = 'alpha modifié';
    $('editor').dispatchEvent(new Event('input'));
    const dirtyTitle = title();
    $('btnSave').click();
    await until(() => status().startsWith('Enregistre : '), 'the save');
    seen.save = {dirtyTitle, title: title(), status: status()};

    window.prompt = () => 'neuf.md';
    $('btnNew').click();
    await until(() => rows().includes('neuf.md') && title() === 'neuf.md', 'the new note');
    seen.created = {title: title(), editor: $('editor').value};

    const outcomes = [];
    const answers = [
      ['false', () => Promise.resolve(false)],
      ['refused', refusedConfirm],
      ['true', () => Promise.resolve(true)],
    ];
    for (const [answer, confirmWith] of answers) {
      window.confirm = confirmWith;
      const from = shown.length;
      $('btnDelete').click();
      if (answer === 'true') {
        await until(() => shown.includes(root, from + 1), 'the listing after the deletion');
      } else {
        await sleep(500);
      }
      outcomes.push({answer, shown: shown.slice(from), title: title(),
                     exists: await exists('neuf.md'), deletes: deletes()});
    }
    seen.deletes = outcomes;

    // The question is about a.md; b.md is opened while it waits, then the user says yes.
    clickRow('a.md');
    await until(() => title() === 'a.md', 'a.md again');
    let answerYes;
    window.confirm = () => new Promise(resolve => { answerYes = () => resolve(true); });
    $('btnDelete').click();
    await until(() => typeof answerYes === 'function', 'the question');
    clickRow('b.md');
    await until(() => title() === 'b.md', 'b.md');
    answerYes();
    await sleep(500);
    seen.race = {title: title(), a: await exists('a.md'), b: await exists('b.md'),
                 deletes: deletes()};
    return seen;
  }

  window.addEventListener('load', () => {
    drive().then(seen => e2e.report('local-page', seen),
                 error => e2e.report('local-page', {error: e2e.errorText(error)}));
  });
})();
