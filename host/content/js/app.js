// @ts-check
// The web client of Quorvane Server: places and volumes (ejected from
// here), a file browser with the file actions, and copies with progress,
// all through the server's resources.
//
// The folder's state lives in one store (store.js); the list draws from it
// (list.js), the folder controller reads pages into it (folder.js), and the
// commands of the menus (commands.js) run through the actions (actions.js).

import { FileActions, NameForm, Notice } from './actions.js';
import { Alert } from './alerts.js';
import { FOLDER_COMMANDS, ITEM_COMMANDS, menuEntries } from './commands.js';
import { Folder } from './folder.js';
import { baseName } from './format.js';
import { JobsPanel } from './jobs.js';
import { FileList } from './list.js';
import { Menu } from './menu.js';
import { PropertiesDialog } from './properties.js';
import { encodeTyped, encodedPathOf, encodePath } from './paths.js';
import { SearchPanel } from './search.js';
import { Server } from './server.js';
import { Store, initialFolderState } from './store.js';
import { TransferDialogs } from './transfer.js';
import { VolumesPanel } from './volumes.js';
import { FolderWatch } from './watch.js';

/**
 * @template {HTMLElement} T
 * @param {string} id
 * @returns {T}
 */
const byId = (id) => /** @type {T} */ (document.getElementById(id));
const parameters = new URLSearchParams(window.location.search);
// The server starts the page in the user's home.
const home = parameters.get('path') || '/';
const server = new Server();

server.onStateText = (state, text) => {
    byId('connection').dataset.state = state;
    byId('dot').className = `dot ${state === 'running' ? 'ok' : state === 'offline' ? 'fail' : ''}`;
    byId('status').textContent = text;
};

const store = new Store(initialFolderState());
const folder = new Folder(server, store);
const filesAlert = new Alert(byId('files-alert'), () => list.focus());
/** @param {string} text */
const showError = (text) => filesAlert.show(text);

const menu = new Menu(byId('menu'), (id) => runCommand(id));
const list = new FileList(folder, {
    scroller: byId('files-scroller'),
    grid: byId('files-grid'),
    rows: byId('files'),
    template: byId('row-template'),
    breadcrumbs: byId('breadcrumbs'),
    head: byId('files-head'),
    empty: byId('files-empty'),
    loading: byId('files-loading'),
    problem: byId('folder-problem'),
    problemTitle: byId('folder-problem-title'),
    problemText: byId('folder-problem-text'),
}, {
    onCommand: (id) => runCommand(id),
    onMenu: (where, onItems) => {
        const items = folder.selectedItems();
        const label = items.length === 1 ? `Actions for ${baseName(items[0].path)}`
            : items.length > 1 ? `Actions for ${items.length} items` : 'Folder actions';
        menu.open(menuEntries(onItems ? ITEM_COMMANDS : FOLDER_COMMANDS, items), where, byId('files-grid'), label);
    },
    onReadError: (error) => showError(`Cannot read all of ${folder.folderText()}: ${error.message}. `
        + 'Scroll again or reload the folder to retry.'),
    thumbnailUrl: (item) => server.signedUrl(`/files/thumbnail?path=${encodedPathOf(item)}&size=normal`),
});

const nameForm = new NameForm({
    form: byId('name-form'),
    label: byId('name-question'),
    input: byId('name-input'),
    submit: byId('name-submit'),
    cancel: byId('name-cancel'),
    problem: byId('name-problem'),
}, () => list.focus());
const notice = new Notice({
    notice: byId('notice'),
    text: byId('notice-text'),
    action: byId('notice-action'),
    close: byId('notice-close'),
}, () => list.focus());
const actions = new FileActions(server, folder, nameForm, notice, showError);
const jobs = new JobsPanel(server, { list: byId('jobs'), empty: byId('jobs-empty'), clear: byId('jobs-clear') },
    () => folder.reload());
const transfers = new TransferDialogs(server, { picker: byId('picker'), conflict: byId('conflict') },
    (job, what, target) => jobs.add(job, what, target), showError);
const properties = new PropertiesDialog(server, byId('properties'), showError);
// The folder shown is kept live; one removed or unmounted shows its own page.
const watch = new FolderWatch(server, folder, () => folder.reload());
const volumes = new VolumesPanel(server, byId('volumes'), (path) => folder.open(path));

// Runs a command of the menus or the keyboard on the items chosen; one a
// command refuses for them does nothing.
/** @param {string} id */
function runCommand(id) {
    const items = folder.selectedItems();
    const command = ITEM_COMMANDS.find((candidate) => candidate.id === id);
    if (command && command.refusal(items)) {
        return;
    }
    switch (id) {
    case 'copy':
        openCopyForm(items[0]);
        break;
    case 'new-folder':
        actions.newFolder();
        break;
    case 'select-all':
        list.selectAll();
        break;
    case 'properties':
        properties.show(items[0]);
        break;
    case 'copy-to':
    case 'move-to':
        transfers.open(id === 'copy-to' ? 'copy' : 'move', items, folder.folderText());
        break;
    default:
        actions.run(id, items);
    }
}

const copyForm = byId('copy-form');
const copyTarget = /** @type {HTMLInputElement} */ (byId('copy-target'));
const copyProblem = byId('copy-problem');
/** @type {{text: string, encoded: string}|null} */
let copySource = null;

/** @param {import('./store.js').Item} item */
function openCopyForm(item) {
    copySource = { text: item.path, encoded: encodedPathOf(item) };
    byId('copy-name').textContent = baseName(item.path);
    copyTarget.value = folder.suggestTarget(item.path);
    copyProblem.hidden = true;
    copyForm.hidden = false;
    copyTarget.focus();
}

/** @param {string} problem */
function showCopyProblem(problem) {
    copyProblem.textContent = problem;
    copyProblem.hidden = false;
    copyTarget.setAttribute('aria-invalid', 'true');
    copyTarget.focus();
}

function closeCopyForm() {
    copyForm.hidden = true;
    copyTarget.removeAttribute('aria-invalid');
    list.focus();
}

copyForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const target = copyTarget.value.trim();
    if (!target.startsWith('/')) {
        showCopyProblem('Give the copy a full path, beginning with \u201c/\u201d.');
        return;
    }
    if (!copySource) {
        return;
    }
    const problem = await jobs.start(copySource,
        { text: target, encoded: encodeTyped(target, folder.folderText(), folder.state.folder || '/') });
    if (problem) {
        showCopyProblem(problem);
    } else {
        closeCopyForm();
    }
});
byId('copy-dismiss').addEventListener('click', closeCopyForm);
copyForm.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
        closeCopyForm();
    }
});

// Ctrl+L: type the path of a folder to open.
const pathForm = byId('path-form');
const pathInput = /** @type {HTMLInputElement} */ (byId('path-input'));
function closePathForm() {
    pathForm.hidden = true;
    list.focus();
}
pathForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const typed = pathInput.value.trim();
    pathForm.hidden = true;
    folder.open(typed.startsWith('/') ? typed : `${home}/${typed}`).then(() => list.focus());
});
byId('path-cancel').addEventListener('click', closePathForm);
pathForm.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
        closePathForm();
    }
});

// The filter asks the server for the names holding the text as it is typed
// (answers to earlier text are dropped); Enter goes to the list, Escape
// shows all again.
const filterInput = /** @type {HTMLInputElement} */ (byId('filter-input'));
filterInput.addEventListener('input', () => folder.setFilter(filterInput.value));
filterInput.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === 'ArrowDown') {
        event.preventDefault();
        list.focus();
    } else if (event.key === 'Escape' && filterInput.value) {
        filterInput.value = '';
        folder.setFilter('');
    }
});
// Search under the folder shown for the filter's text; a result opens its
// folder with it chosen.
const search = new SearchPanel(server, {
    panel: byId('search-panel'),
    status: byId('search-status'),
    list: byId('search-results'),
    cancel: byId('search-cancel'),
    close: byId('search-close'),
}, (where, item) => {
    filterInput.value = '';
    folder.store.set({ filter: '' });
    folder.openEncoded(where, item).then(() => list.focus());
});
byId('search-start').addEventListener('click', () => {
    if (!filterInput.value) {
        filterInput.focus();
        return;
    }
    search.start(folder.folderText(), filterInput.value);
});

// The phone's sort menu (the header is not shown there): "key" or "key-desc".
const sortSelect = /** @type {HTMLSelectElement} */ (byId('sort-select'));
sortSelect.addEventListener('change', () => {
    const [key, order] = sortSelect.value.split('-');
    folder.setSort({ key, descending: order === 'desc' });
});
store.subscribe((state) => {
    if (filterInput.value !== state.filter) {
        filterInput.value = state.filter;
    }
    const sortValue = `${state.sort.key}${state.sort.descending ? '-desc' : ''}`;
    if (sortSelect.value !== sortValue) {
        sortSelect.value = sortValue;
    }
});

byId('new-folder').addEventListener('click', () => actions.newFolder());
const showHidden = /** @type {HTMLInputElement} */ (byId('show-hidden'));
showHidden.addEventListener('change', () => folder.setShowHidden(showHidden.checked));
byId('home').addEventListener('click', () => folder.open(home).then(() => list.focus()));
byId('problem-home').addEventListener('click', () => folder.open(home).then(() => list.focus()));
byId('problem-retry').addEventListener('click', () => folder.reload());

// Keys of the whole page, unless a text field takes them: Ctrl+Z puts back
// what this page moved to the trash last, Ctrl+L asks for a path.
document.addEventListener('keydown', (event) => {
    const control = event.ctrlKey || event.metaKey;
    if (!control || /** @type {HTMLElement} */ (event.target).closest('input')) {
        return;
    }
    if (event.key === 'z') {
        event.preventDefault();
        actions.undo();
    } else if (event.key === 'l') {
        event.preventDefault();
        pathInput.value = folder.folderText();
        pathForm.hidden = false;
        pathInput.focus();
        pathInput.select();
    }
});

// The folder open is in the address (#folder=<encoded path>), so Back,
// Forward, a reload and a bookmark bring it back. A folder that is not
// there shows a page of its own, with the way home.
function folderInAddress() {
    const found = /(?:^#|&)folder=([^&]*)/.exec(window.location.hash);
    return found ? found[1] : null;
}
store.subscribe((state, before) => {
    if (state.folder !== null && state.status !== 'loading' && folderInAddress() !== state.folder) {
        window.history.pushState(null, '', `${window.location.pathname}${window.location.search}#folder=${state.folder}`);
    }
    const newFolder = /** @type {HTMLButtonElement} */ (byId('new-folder'));
    newFolder.disabled = state.status !== 'ready';
    if (state.status !== before.status && ['missing', 'denied', 'failed'].includes(state.status)) {
        byId('problem-retry').hidden = state.status !== 'failed';
        window.requestAnimationFrame(() => byId('problem-home').focus());
    }
});
window.addEventListener('popstate', () => {
    const wanted = folderInAddress();
    if (wanted && wanted !== store.get().folder) {
        folder.openEncoded(wanted);
    }
});

let firstConnection = true;
server.on('connected', () => {
    volumes.show(server.volumes || []);
    if (firstConnection) {
        firstConnection = false;
        folder.openEncoded(folderInAddress() || encodePath(home));
    } else {
        watch.renew();
        folder.reload();
    }
});

server.connect();
