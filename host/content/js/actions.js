// The file actions of the browser: open, show in the file manager, move to
// the trash (with undo while the page is open), rename (an item that has the
// name is replaced only when the user says so, and then goes to the trash,
// whence Undo brings it back) and new folder. Each is a request to the
// server; a refusal shows the server's reason.

import { baseName } from './format.js';
import { decodePath, encodePath, encodedPathOf } from './paths.js';

// The name of an encoded path.
function decodeName(encoded) {
    return decodePath(encoded.slice(encoded.lastIndexOf('/') + 1));
}

// The encoded path of name beside the item of an encoded path.
function siblingOf(encoded, name) {
    const folder = encoded.slice(0, encoded.lastIndexOf('/'));
    return `${folder}/${encodePath(name)}`;
}

// The form that asks for a name, or asks to go ahead: one question at a time,
// answered by its button (or Enter), dismissed by Close (or Escape).
export class NameForm {
    constructor(elements, onClosed) {
        this.elements = elements;
        this.onClosed = onClosed;
        this.pending = null;
        elements.form.addEventListener('submit', (event) => {
            event.preventDefault();
            this.finish(elements.input.hidden ? true : elements.input.value.trim());
        });
        elements.cancel.addEventListener('click', () => this.finish(null));
        elements.form.addEventListener('keydown', (event) => {
            if (event.key === 'Escape') {
                this.finish(null);
            }
        });
    }

    // The name the user gives; null when dismissed.
    ask(question, value, action) {
        return this.open(question, value, action);
    }

    // Whether the user goes ahead. The focus starts on Close: Enter alone
    // never goes ahead with something that cannot be taken back at once.
    async confirm(question, action) {
        return (await this.open(question, null, action)) === true;
    }

    open(question, value, action) {
        const { form, label, input, submit } = this.elements;
        this.finish(null);
        label.textContent = question;
        input.hidden = value === null;
        input.value = value || '';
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

    finish(answer) {
        const resolve = this.pending;
        this.pending = null;
        if (!resolve) {
            return;
        }
        this.elements.form.hidden = true;
        resolve(answer);
        this.onClosed();
    }
}

// A line that says what was done, with an action (Undo) where one is offered.
export class Notice {
    constructor(elements) {
        this.elements = elements;
        this.act = null;
        elements.action.addEventListener('click', () => {
            const act = this.act;
            this.hide();
            if (act) {
                act();
            }
        });
        elements.close.addEventListener('click', () => this.hide());
    }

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

export class FileActions {
    constructor(server, browser, form, notice, onError) {
        this.server = server;
        this.browser = browser;
        this.form = form;
        this.notice = notice;
        this.onError = onError;
        // What this page moved to the trash, the latest last: { encoded, name,
        // record } (record: the trash's record of it, as the server named it),
        // and for an item a rename replaced, replacedBy: the encoded path the
        // renamed item had before.
        this.trashed = [];
    }

    run(action, item) {
        const actions = {
            open: () => this.desktop('open', item, 'Opened', 'open'),
            reveal: () => this.desktop('reveal', item, 'Showed in the file manager:', 'show'),
            trash: () => this.trash(item),
            rename: () => this.rename(item),
        };
        return actions[action]();
    }

    post(action, body) {
        return this.server.request('POST', `/files/${action}`, body);
    }

    async desktop(action, item, done, verb) {
        const name = baseName(item.path);
        try {
            await this.post(action, { pathBytes: encodedPathOf(item) });
            this.notice.show(`${done} \u201c${name}\u201d.`);
        } catch (error) {
            this.onError(`Cannot ${verb} ${name}: ${error.message}.`);
        }
    }

    async trash(item) {
        const entry = { encoded: encodedPathOf(item), name: baseName(item.path) };
        try {
            const answer = await this.post('trash', { pathBytes: entry.encoded });
            entry.record = answer && answer.trashRecord;
        } catch (error) {
            this.onError(`Cannot move ${entry.name} to the trash: ${error.message}.`);
            return;
        }
        this.trashed.push(entry);
        this.browser.reload();
        this.offerUndo();
    }

    offerUndo() {
        const last = this.trashed[this.trashed.length - 1];
        if (last) {
            this.notice.show(`Moved \u201c${last.name}\u201d to the trash.`, 'Undo', () => this.undo());
        }
    }

    // Puts the item this page trashed last back (after a replacing rename:
    // the renamed item gets its old name again first).
    async undo() {
        const entry = this.trashed.pop();
        if (!entry) {
            return;
        }
        try {
            if (entry.replacedBy) {
                await this.post('rename', { pathBytes: entry.encoded, name: decodeName(entry.replacedBy) });
            }
            // That record, not whatever was trashed from the path last.
            const body = { pathBytes: entry.encoded };
            if (entry.record) {
                body.record = entry.record;
            }
            await this.post('restore', body);
        } catch (error) {
            this.onError(`Cannot put ${entry.name} back: ${error.message}.`);
            return;
        }
        await this.browser.reload(entry.encoded);
        this.notice.show(`Put \u201c${entry.name}\u201d back.`);
        if (this.trashed.length > 0) {
            this.offerUndo();
        }
    }

    async rename(item) {
        const name = baseName(item.path);
        const given = await this.form.ask(`Rename \u201c${name}\u201d to`, name, 'Rename');
        if (given && given !== name && this.checkName(given)) {
            await this.renameTo(item, given, false);
        }
    }

    async renameTo(item, given, overwrite) {
        const encoded = encodedPathOf(item);
        try {
            const answer = await this.post('rename', { pathBytes: encoded, name: given, overwrite });
            await this.browser.reload(encodedPathOf(answer));
        } catch (error) {
            // The server refuses a name that is taken: the user may replace
            // that item.
            const taken = siblingOf(encoded, given);
            if (!overwrite && error.status === 400 && await this.exists(taken)) {
                if (await this.form.confirm(`${error.message}. Replace it? It goes to the trash.`, 'Replace')) {
                    await this.replace(item, given, taken);
                }
                return;
            }
            this.onError(`Cannot rename ${baseName(item.path)}: ${error.message}.`);
        }
    }

    // Renames item to given in place of the item at taken, which goes to the
    // trash first, so Undo can bring it back.
    async replace(item, given, taken) {
        const encoded = encodedPathOf(item);
        const entry = { encoded: taken, name: given, replacedBy: encoded };
        try {
            const answer = await this.post('trash', { pathBytes: taken });
            entry.record = answer && answer.trashRecord;
        } catch (error) {
            this.onError(`Cannot move ${given} to the trash, so it was not replaced: ${error.message}.`);
            return;
        }
        try {
            const answer = await this.post('rename', { pathBytes: encoded, name: given, overwrite: false });
            await this.browser.reload(encodedPathOf(answer));
        } catch (error) {
            // Nothing was replaced: the trashed item goes back.
            await this.post('restore', { pathBytes: taken, record: entry.record }).catch(() => {});
            this.onError(`Cannot rename ${baseName(item.path)}: ${error.message}.`);
            return;
        }
        this.trashed.push(entry);
        this.notice.show(`Replaced \u201c${given}\u201d; the item it replaced is in the trash.`, 'Undo',
            () => this.undo());
    }

    async newFolder() {
        const given = await this.form.ask(`New folder in \u201c${this.browser.folderText()}\u201d`, 'New folder',
            'Create');
        if (!given || !this.checkName(given)) {
            return;
        }
        try {
            const answer = await this.post('folder', { pathBytes: this.browser.folder, name: given });
            await this.browser.reload(encodedPathOf(answer));
        } catch (error) {
            this.onError(`Cannot make the folder ${given}: ${error.message}.`);
        }
    }

    checkName(name) {
        if (name.includes('/') || name === '.' || name === '..') {
            this.onError(`\u201c${name}\u201d cannot name an item: a name holds no \u201c/\u201d and is not \u201c.\u201d or \u201c..\u201d.`);
            return false;
        }
        return true;
    }

    // Whether an item is at the encoded path (a page of no items is enough to
    // tell for a folder).
    async exists(encoded) {
        try {
            await this.server.request('GET', `/files?path=${encoded}&start=0&count=0`);
            return true;
        } catch (error) {
            return false;
        }
    }
}
