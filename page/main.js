'use strict';

// The shell's page bridge; without it the page stays inert.
const { invoke } = window.__TRAMA__.core;

const editor = document.getElementById('editor');
const fileName = document.getElementById('fileName');
const statusEl = document.getElementById('status');
const pathDisplay = document.getElementById('pathDisplay');
const fileList = document.getElementById('fileList');

const btnNew = document.getElementById('btnNew');
const btnOpen = document.getElementById('btnOpen');
const btnSave = document.getElementById('btnSave');
const btnSaveAs = document.getElementById('btnSaveAs');
const btnDelete = document.getElementById('btnDelete');
const btnRefresh = document.getElementById('btnRefresh');
const btnUp = document.getElementById('btnUp');

const TOP_LEVEL_LABEL = 'Postes de travail';

let currentDir = '';
let currentFile = null;
let dirty = false;

function setStatus(message, isError) {
  statusEl.textContent = message;
  statusEl.classList.toggle('error', isError === true);
}

function showError(err) {
  setStatus('Erreur : ' + err, true);
}

function refreshTitle() {
  const name = currentFile ? currentFile.split(/[\\/]/).pop() : 'Aucun fichier ouvert';
  fileName.textContent = (dirty ? '* ' : '') + name;
}

function formatSize(bytes) {
  if (bytes >= 1048576) {
    return (bytes / 1048576).toFixed(1) + ' Mo';
  }
  if (bytes >= 1024) {
    return (bytes / 1024).toFixed(1) + ' Ko';
  }
  return bytes + ' o';
}

async function loadDir(path) {
  try {
    const listing = await invoke('list_dir', { path: path || '' });
    currentDir = listing.path;
    renderDir(listing);
    setStatus(listing.path || TOP_LEVEL_LABEL);
  } catch (err) {
    showError(err);
  }
}

function renderDir(listing) {
  fileList.innerHTML = '';
  pathDisplay.textContent = listing.path || TOP_LEVEL_LABEL;

  if (listing.parent !== null) {
    addRow('..', listing.parent, true, 0, true);
  }

  if (listing.items.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'empty';
    empty.textContent = 'Dossier vide';
    fileList.appendChild(empty);
    return;
  }

  for (const item of listing.items) {
    addRow(item.name, item.path, item.is_dir, item.size);
  }
}

function addRow(label, targetPath, isDir, size, isParent) {
  const row = document.createElement('div');
  row.className = isParent ? 'row parent' : 'row';

  const icon = document.createElement('span');
  icon.className = 'icon ' + (isDir ? 'dir' : 'file');
  if (isParent) {
    icon.innerHTML = '&#8593;';
  } else if (isDir) {
    icon.innerHTML = '&#128193;';
  } else {
    icon.innerHTML = '&#128196;';
  }
  row.appendChild(icon);

  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = label;
  name.title = targetPath;
  row.appendChild(name);

  if (!isDir) {
    const sizeEl = document.createElement('span');
    sizeEl.className = 'size';
    sizeEl.textContent = formatSize(size);
    row.appendChild(sizeEl);
  }

  row.addEventListener('click', () => {
    if (isDir) {
      loadDir(targetPath);
    } else {
      openFile(targetPath);
    }
  });

  fileList.appendChild(row);
}

async function openFile(path) {
  try {
    const file = await invoke('read_text_file', { path });
    currentFile = file.path;
    editor.value = file.content;
    dirty = false;
    refreshTitle();
    setStatus('Ouvert : ' + file.path);
  } catch (err) {
    showError(err);
  }
}

async function saveCurrent() {
  if (!currentFile) {
    await saveAs();
    return;
  }
  try {
    await invoke('write_text_file', { path: currentFile, content: editor.value });
    dirty = false;
    refreshTitle();
    setStatus('Enregistre : ' + currentFile);
  } catch (err) {
    showError(err);
  }
}

async function saveAs() {
  try {
    const saved = await invoke('save_file', { content: editor.value, path: null });
    if (saved === null) {
      return;
    }
    currentFile = saved;
    dirty = false;
    refreshTitle();
    setStatus('Enregistre : ' + currentFile);
    loadDir(currentDir);
  } catch (err) {
    showError(err);
  }
}

async function newFile() {
  if (!currentDir) {
    setStatus('Naviguez dans un dossier avant de creer un fichier', true);
    return;
  }
  const name = prompt('Nom du nouveau fichier (dans ' + currentDir + ') :', 'nouveau.txt');
  if (!name) {
    return;
  }
  try {
    const created = await invoke('create_text_file', { dir: currentDir, name });
    await openFile(created);
    loadDir(currentDir);
    setStatus('Fichier cree : ' + created);
  } catch (err) {
    showError(err);
  }
}

async function deleteCurrent() {
  if (!currentFile) {
    setStatus('Aucun fichier ouvert a supprimer', true);
    return;
  }
  // The answer is about this file: another one opened while the question waits is not deleted.
  const asked = currentFile;
  // In the application's web views confirm answers with a promise: wait for the real answer.
  let confirmed;
  try {
    confirmed = await confirm('Supprimer definitivement ce fichier ?\n' + asked);
  } catch (err) {
    showError(err);
    return;
  }
  if (confirmed !== true || currentFile !== asked) {
    return;
  }
  try {
    await invoke('delete_file', { path: asked });
    if (currentFile === asked) {
      currentFile = null;
      editor.value = '';
      dirty = false;
      refreshTitle();
    }
    setStatus('Fichier supprime');
    loadDir(currentDir);
  } catch (err) {
    showError(err);
  }
}

async function openDialog() {
  try {
    const file = await invoke('open_file');
    if (file === null) {
      return;
    }
    currentFile = file.path;
    editor.value = file.content;
    dirty = false;
    refreshTitle();
    setStatus('Ouvert : ' + currentFile);
    const cut = currentFile.lastIndexOf('\\');
    if (cut > 0) {
      loadDir(currentFile.slice(0, cut));
    }
  } catch (err) {
    showError(err);
  }
}

async function goUp() {
  try {
    const listing = await invoke('list_dir', { path: currentDir });
    if (typeof listing.parent === 'string' && listing.parent !== '') {
      loadDir(listing.parent);
    }
  } catch (err) {
    showError(err);
  }
}

editor.addEventListener('input', () => {
  dirty = true;
  refreshTitle();
});

window.addEventListener('keydown', (event) => {
  if (!event.ctrlKey && !event.metaKey) {
    return;
  }
  const key = event.key.toLowerCase();
  if (key === 'n') {
    event.preventDefault();
    newFile();
  } else if (key === 'o') {
    event.preventDefault();
    openDialog();
  } else if (key === 's') {
    event.preventDefault();
    saveCurrent();
  }
});

btnNew.addEventListener('click', () => newFile());
btnOpen.addEventListener('click', () => openDialog());
btnSave.addEventListener('click', () => saveCurrent());
btnSaveAs.addEventListener('click', () => saveAs());
btnDelete.addEventListener('click', () => deleteCurrent());
btnRefresh.addEventListener('click', () => loadDir(currentDir));
btnUp.addEventListener('click', () => goUp());

editor.focus();
loadDir('');
