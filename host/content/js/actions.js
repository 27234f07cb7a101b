// @ts-check
// The file actions: open, show in the file manager, move to the trash (any
// number of items, with one undo for them all while the page is open),
// rename (an item that has the name is replaced only when the user says so,
// and then goes to the trash, whence Undo brings it back) and new folder.
// Each is a request to the server; a refusal shows the server's reason
// above the list, where it stays until dismissed.

import { findIndex } from './folder.js';
import { baseName } from './format.js';
import { decodePath, encodePath, encodedPathOf } from './paths.js';
import { keepListed, moveCursor } from './selection.js';

/** @typedef {import('./store.js').Item} Item */

// More items than this go to the trash only once the user confirms.
const CONFIRM_TRASH_OVER = 20;

// The name of an encoded path.
/** @param {string} encoded */
function decodeName(encoded) {
    return decodePath(encoded.slice(encoded.lastIndexOf('/') + 1));
}

// The encoded path of name beside the item of an encoded path.
/**
 * @param {string} encoded
 * @param {string} name
 */
function siblingOf(encoded, name) {
    const folder = encoded.slice(0, encoded.lastIndexOf('/'));
    return `${folder}/${encodePath(name)}`;
}

// Why a name cannot name an item; '' when it can.
/** @param {string} name */
export function nameProblem(name) {
    if (name === '') {
        return 'Type a name.';
    }
    if (name.includes('/') || name === '.' || name === '..') {
        return `\u201c${name}\u201d cannot name an item: a name holds no \u201c/\u201d and is not \u201c.\u201d or \u201c..\u201d. Choose another.`;
    }
    return '';
}

/**
 * @typedef {object} NameFormElements
 * @property {HTMLFormElement} form
 * @property {HTMLElement} label
 * @property {HTMLInputElement} input
 * @property {HTMLButtonElement} submit
 * @property {HTMLButtonElement} cancel
 * @property {HTMLElement} problem
 */

// The form that asks for a name, or asks to go ahead: one question at a time,
// answered by its button (or Enter), dismissed by Close (or Escape). A name
// that cannot be used is explained in the form, which stays open.
export class NameForm {
    /**
     * @param {NameFormElements} elements
     * @param {() => void} onClosed
     */
    constructor(elements, onClosed) {
        this.elements = elements;
        this.onClosed = onClosed;
        /** @type {((answer: string|boolean|null) => void)|null} */
        this.pending = null;
        /** @type {(name: string) => string} */
        this.check = () => '';
        elements.form.addEventListener('submit', (event) => {
            event.preventDefault();
            if (elements.input.hidden) {
                this.finish(true);
                return;
            }
            const name = elements.input.value.trim();
            const problem = this.check(name);
            elements.problem.textContent = problem;
            elements.problem.hidden = !problem;
            if (problem) {
                elements.input.setAttribute('aria-invalid', 'true');
                elements.input.focus();
            } else {
                this.finish(name);
            }
        });
        elements.cancel.addEventListener('click', () => this.finish(null));
        elements.form.addEventListener('keydown', (event) => {
            if (event.key === 'Escape') {
                this.finish(null);
            }
        });
    }

    /**
     * The name the user gives; null when dismissed.
     * @param {string} question
     * @param {string} value
     * @param {string} action
     * @returns {Promise<string|null>}
     */
    async ask(question, value, action) {
        const answer = await this.open(question, value, action);
        return typeof answer === 'string' ? answer : null;
    }

    /**
     * Whether the user goes ahead. The focus starts on Close: Enter alone
     * never goes ahead with something that cannot be taken back at once.
     * @param {string} question
     * @param {string} action
     */
    async confirm(question, action) {
        return (await this.open(question, null, action)) === true;
    }

    /**
     * @param {string} question
     * @param {string|null} value
     * @param {string} action
     * @returns {Promise<string|boolean|null>}
     */
    open(question, value, action) {
        const { form, label, input, submit, problem } = this.elements;
        this.finish(null, false);
        this.check = value === null ? () => '' : nameProblem;
        label.textContent = question;
        input.hidden = value === null;
        input.value = value || '';
        input.removeAttribute('aria-invalid');
        problem.hidden = true;
        submit.textContent = action;
        form.dataset.action = action.toLowerCase();
        form.hidden = false;
        if (value === null) {
            this.elements.cancel.focus();
        } else {
            input.focus();
            // The name without its extension is what is usually changed.
            const dot = input.value.lastIndexOf('.');
            input.setSelectionRange(0, dot > 0 ? dot : input.value.length);
        }
        return new Promise((resolve) => { this.pending = resolve; });
    }

    /**
     * @param {string|boolean|null} answer
     * @param {boolean} [refocus]
     */
    finish(answer, refocus = true) {
        const resolve = this.pending;
        this.pending = null;
        if (!resolve) {
            return;
        }
        this.elements.form.hidden = true;
        resolve(answer);
        if (refocus) {
            this.onClosed();
        }
    }
}

// A line that says what was done, with an action (Undo) where one is offered.
export class Notice {
    /**
     * @param {{notice: HTMLElement, text: HTMLElement, action: HTMLButtonElement, close: HTMLButtonElement}} elements
     * @param {() => void} onClosed where the focus goes after a click on it
     */
    constructor(elements, onClosed) {
        this.elements = elements;
        /** @type {(() => void)|null} */
        this.act = null;
        elements.action.addEventListener('click', () => {
            const act = this.act;
            this.hide();
            onClosed();
            if (act) {
                act();
            }
        });
        elements.close.addEventListener('click', () => {
            this.hide();
            onClosed();
        });
    }

    /**
     * @param {string} text
     * @param {string|null} [actionLabel]
     * @param {(() => void)|null} [act]
     */
    show(text, actionLabel = null, act = null) {
        const { notice, text: line, action } = this.elements;
        line.textContent = text;
        action.hidden = !act;
        action.textContent = actionLabel || '';
        this.act = act;
        notice.hidden = false;
    }

    hide() {
        this.act = null;
        this.elements.notice.hidden = true;
    }
}

/**
 * What the page moved to the trash: the item's encoded path, its name, the
 * trash's record of it, and for an item a rename replaced, the encoded path
 * the renamed item had before.
 * @typedef {{encoded: string, name: string, record?: string, replacedBy?: string}} Trashed
 */

/** @param {string[]} names */
function listed(names) {
    return names.length === 1 ? `\u201c${names[0]}\u201d` : `${names.length} items`;
}

export class FileActions {
    /**
     * @param {{request: (method: string, path: string, body?: object) => Promise<any>,
     *          signedUrl: (path: string) => Promise<string>}} server
     * @param {import('./folder.js').Folder} folder
     * @param {NameForm} form
     * @param {Notice} notice
     * @param {(text: string) => void} onError
     */
    constructor(server, folder, form, notice, onError) {
        this.server = server;
        this.folder = folder;
        this.form = form;
        this.notice = notice;
        this.onError = onError;
        // Each trash action of this page, the latest last: the items it moved.
        /** @type {Trashed[][]} */
        this.trashed = [];
    }

    /**
     * @param {string} action
     * @param {Item[]} items
     */
    run(action, items) {
        const [item] = items;
        switch (action) {
        case 'open':
            return item.isDirectory ? this.folder.openEncoded(encodedPathOf(item))
                : this.desktop('open', item, 'Opened', 'open');
        case 'reveal':
            return this.desktop('reveal', item, 'Showed in the file manager:', 'show');
        case 'trash':
            return this.trash(items);
        case 'download':
            return this.download(item);
        case 'rename':
            return this.rename(item);
        default:
            return Promise.resolve();
        }
    }

    /**
     * @param {string} action
     * @param {object} body
     */
    post(action, body) {
        return this.server.request('POST', `/files/${action}`, body);
    }

    /**
     * @param {string} action
     * @param {Item} item
     * @param {string} done
     * @param {string} verb
     */
    async desktop(action, item, done, verb) {
        const name = baseName(item.path);
        try {
            await this.post(action, { pathBytes: encodedPathOf(item) });
            this.notice.show(`${done} \u201c${name}\u201d.`);
        } catch (error) {
            this.onError(`Cannot ${verb} \u201c${name}\u201d: ${error.message}.`);
        }
    }

    // Hands the file to the browser, which saves it: a signed link (the page's
    // token cannot go with a link) to its bytes, the server naming the file.
    /** @param {Item} item */
    async download(item) {
        const link = /** @type {HTMLAnchorElement} */ (document.getElementById('download-link'));
        try {
            link.href = await this.server.signedUrl(`/files/content?path=${encodedPathOf(item)}`);
        } catch (error) {
            this.onError(`Cannot download \u201c${baseName(item.path)}\u201d: ${error.message}.`);
            return;
        }
        link.click();
        this.notice.show(`Downloading \u201c${baseName(item.path)}\u201d: the browser shows where it goes.`);
    }

    // Moves the items to the trash, one request each; one undo puts back all
    // that went.
    /** @param {Item[]} items */
    async trash(items) {
        // Many items at once (Select all in a large folder) are asked about first.
        if (items.length > CONFIRM_TRASH_OVER
            && !await this.form.confirm(`Move ${items.length} items to the trash?`, 'Move to trash')) {
            return;
        }
        const { cursor } = this.folder.state.selection;
        /** @type {Trashed[]} */
        const moved = [];
        const refused = [];
        for (const [done, item] of items.entries()) {
            if (items.length > 1) {
                this.notice.show(`Moving ${items.length} items to the trash (${done} done)\u2026`);
            }
            const entry = { encoded: encodedPathOf(item), name: baseName(item.path) };
            try {
                const answer = await this.post('trash', { pathBytes: entry.encoded });
                moved.push({ ...entry, record: answer && answer.trashRecord });
            } catch (error) {
                refused.push(`\u201c${entry.name}\u201d: ${error.message}`);
            }
        }
        if (moved.length > 0) {
            this.trashed.push(moved);
        }
        await this.folder.reload();
        // The keyboard stays where the items were, with nothing selected.
        const { total, selection } = this.folder.state;
        if (selection.cursor < 0 && total > 0) {
            const at = Math.min(Math.max(0, cursor), total - 1);
            this.folder.setSelection(moveCursor(selection, at, this.folder.pathAt(at) || null));
        }
        if (refused.length > 0) {
            this.onError(`${moved.length > 0 ? `Moved ${listed(moved.map((entry) => entry.name))} to the trash, but not ` : 'Cannot move '}`
                + `${refused.length === 1 ? 'this' : 'these'} to the trash: ${refused.join('; ')}.`);
        }
        this.offerUndo();
    }

    offerUndo() {
        const last = this.trashed[this.trashed.length - 1];
        if (last) {
            this.notice.show(`Moved ${listed(last.map((entry) => entry.name))} to the trash.`, 'Undo',
                () => this.undo());
        }
    }

    // Puts back what this page trashed last (after a replacing rename: the
    // renamed item gets its old name again first), and selects it.
    async undo() {
        const entries = this.trashed.pop();
        if (!entries) {
            return;
        }
        const back = [];
        const refused = [];
        for (const entry of entries) {
            try {
                if (entry.replacedBy) {
                    await this.post('rename', { pathBytes: entry.encoded, name: decodeName(entry.replacedBy) });
                }
                // That record, not whatever was trashed from the path last.
                /** @type {{pathBytes: string, record?: string}} */
                const body = { pathBytes: entry.encoded };
                if (entry.record) {
                    body.record = entry.record;
                }
                await this.post('restore', body);
                back.push(entry);
            } catch (error) {
                refused.push(`${entry.name}: ${error.message}`);
            }
        }
        await this.folder.reload(back.length > 0 ? back[0].encoded : null);
        const { pages, selection } = this.folder.state;
        this.folder.setSelection(keepListed({ ...selection, paths: new Set(back.map((entry) => entry.encoded)) },
            (path) => findIndex(pages, path)));
        if (refused.length > 0) {
            this.onError(`Cannot put back ${refused.join('; ')}. It stays in the trash; open the trash in the file manager to restore it.`);
        } else {
            this.notice.show(`Put ${listed(back.map((entry) => entry.name))} back.`);
        }
        if (this.trashed.length > 0 && refused.length === 0) {
            this.offerUndo();
        }
    }

    /** @param {Item} item */
    async rename(item) {
        const name = baseName(item.path);
        const given = await this.form.ask(`Rename \u201c${name}\u201d to`, name, 'Rename');
        if (given && given !== name) {
            await this.renameTo(item, given);
        }
    }

    /**
     * @param {Item} item
     * @param {string} given
     */
    async renameTo(item, given) {
        const encoded = encodedPathOf(item);
        try {
            const answer = await this.post('rename', { pathBytes: encoded, name: given, overwrite: false });
            await this.folder.reload(encodedPathOf(answer));
        } catch (error) {
            // The server refuses a name that is taken: the user may replace
            // that item.
            const taken = siblingOf(encoded, given);
            if (error.status === 400 && await this.exists(taken)) {
                if (await this.form.confirm(`${error.message}. Replace it? It goes to the trash.`, 'Replace')) {
                    await this.replace(item, given, taken);
                }
                return;
            }
            this.onError(`Cannot rename \u201c${baseName(item.path)}\u201d: ${error.message}.`);
        }
    }

    // Renames item to given in place of the item at taken, which goes to the
    // trash first, so Undo can bring it back.
    /**
     * @param {Item} item
     * @param {string} given
     * @param {string} taken
     */
    async replace(item, given, taken) {
        const encoded = encodedPathOf(item);
        /** @type {Trashed} */
        const entry = { encoded: taken, name: given, replacedBy: encoded };
        try {
            const answer = await this.post('trash', { pathBytes: taken });
            entry.record = answer && answer.trashRecord;
        } catch (error) {
            this.onError(`Cannot move \u201c${given}\u201d to the trash, so it was not replaced: ${error.message}.`);
            return;
        }
        try {
            const answer = await this.post('rename', { pathBytes: encoded, name: given, overwrite: false });
            await this.folder.reload(encodedPathOf(answer));
        } catch (error) {
            // Nothing was replaced: the trashed item goes back.
            await this.post('restore', { pathBytes: taken, record: entry.record }).catch(() => {});
            this.onError(`Cannot rename \u201c${baseName(item.path)}\u201d: ${error.message}.`);
            return;
        }
        this.trashed.push([entry]);
        this.notice.show(`Replaced \u201c${given}\u201d; the item it replaced is in the trash.`, 'Undo',
            () => this.undo());
    }

    async newFolder() {
        const { folder, status } = this.folder.state;
        if (folder === null || status !== 'ready') {
            return;
        }
        const given = await this.form.ask(`New folder in \u201c${this.folder.folderText()}\u201d`, 'New folder',
            'Create');
        if (!given) {
            return;
        }
        try {
            const answer = await this.post('folder', { pathBytes: folder, name: given });
            await this.folder.reload(encodedPathOf(answer));
        } catch (error) {
            this.onError(`Cannot make the folder \u201c${given}\u201d: ${error.message}.`);
        }
    }

    // Whether an item is at the encoded path (a page of no items is enough to
    // tell for a folder).
    /** @param {string} encoded */
    async exists(encoded) {
        try {
            await this.server.request('GET', `/files?path=${encoded}&start=0&count=0`);
            return true;
        } catch {
            return false;
        }
    }
}
