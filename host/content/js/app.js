// The web client of Quorvane Server: the machine's volumes (ejected from
// here), a file browser with the file actions, and copies with progress, all
// through the server's resources.

import { Server } from './server.js';
import { VolumesPanel } from './volumes.js';
import { FileBrowser } from './files.js';
import { JobsPanel } from './jobs.js';
import { FileActions, NameForm, Notice } from './actions.js';
import { encodeTyped, encodedPathOf } from './paths.js';

const byId = (id) => document.getElementById(id);
const parameters = new URLSearchParams(window.location.search);
const server = new Server();

byId('origin').textContent = window.location.origin;

let errorTimer = null;
function showError(text) {
    const banner = byId('error');
    banner.textContent = text;
    banner.hidden = false;
    window.clearTimeout(errorTimer);
    errorTimer = window.setTimeout(() => { banner.hidden = true; }, 8000);
}

server.onStateText = (state, text) => {
    byId('connection').dataset.state = state;
    byId('dot').className = `dot ${state === 'running' ? 'ok' : state === 'offline' ? 'fail' : ''}`;
    byId('status').textContent = text;
};

const copyForm = byId('copy-form');
let copySource = null;

const browser = new FileBrowser(server, {
    breadcrumbs: byId('breadcrumbs'),
    rows: byId('files'),
    empty: byId('files-empty'),
    showHidden: byId('show-hidden'),
    scroller: byId('files-scroller'),
}, (item, suggestion) => {
    copySource = { text: item.path, encoded: encodedPathOf(item) };
    byId('copy-name').textContent = item.path.slice(item.path.lastIndexOf('/') + 1);
    byId('copy-target').value = suggestion;
    copyForm.hidden = false;
    byId('copy-target').focus();
}, showError, (action, item) => actions.run(action, item));

const nameForm = new NameForm({
    form: byId('name-form'),
    label: byId('name-question'),
    input: byId('name-input'),
    submit: byId('name-submit'),
    cancel: byId('name-cancel'),
}, () => byId('files-scroller').focus({ preventScroll: true }));
const notice = new Notice({
    notice: byId('notice'),
    text: byId('notice-text'),
    action: byId('notice-action'),
    close: byId('notice-close'),
});
const actions = new FileActions(server, browser, nameForm, notice, showError);
byId('new-folder').addEventListener('click', () => actions.newFolder());
// Ctrl+Z puts back what this page moved to the trash last, unless a text
// field takes the keys.
document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key === 'z' && !event.target.closest('input')) {
        event.preventDefault();
        actions.undo();
    }
});

const jobs = new JobsPanel(server, byId('jobs'), byId('jobs-empty'), () => browser.reload(), showError);
const volumes = new VolumesPanel(server, byId('volumes'), (path) => browser.open(path), showError);

copyForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const target = byId('copy-target').value.trim();
    if (!target.startsWith('/')) {
        showError('Give the copy a full path, beginning with "/".');
        return;
    }
    copyForm.hidden = true;
    jobs.start(copySource, { text: target, encoded: encodeTyped(target, browser.folderText(), browser.folder) });
});
byId('copy-dismiss').addEventListener('click', () => { copyForm.hidden = true; });

// The folder open is in the address (#folder=<encoded path>), so Back,
// Forward, a reload and a bookmark bring it back.
function folderInAddress() {
    const found = /(?:^#|&)folder=([^&]*)/.exec(window.location.hash);
    return found ? found[1] : null;
}
browser.onOpened = (folder) => {
    if (folderInAddress() !== folder) {
        window.history.pushState(null, '', `${window.location.pathname}${window.location.search}#folder=${folder}`);
    }
};
window.addEventListener('popstate', () => {
    const folder = folderInAddress();
    if (folder && folder !== browser.folder) {
        browser.openEncoded(folder);
    }
});

let firstConnection = true;
server.on('connected', (id) => {
    byId('client-id').textContent = String(id);
    volumes.show(server.volumes || []);
    if (firstConnection) {
        firstConnection = false;
        const folder = folderInAddress();
        if (folder) {
            browser.openEncoded(folder);
        } else {
            browser.open(parameters.get('path') || '/');
        }
    } else {
        browser.reload();
    }
});

server.connect();
