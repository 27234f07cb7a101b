// @ts-check
// Copy to… and Move to…: a small browser of folders to choose the target
// (never a typed path), the transfer job started on the server with the
// "ask" policy, and the question of a name taken in the target answered by
// the user (replace, keep both, skip; for the rest too).

import { baseName } from './format.js';
import { encodePath } from './paths.js';

/** @typedef {import('./store.js').Item} Item */

/**
 * The words of the question for a taken name.
 * @param {{path: string, target: string}} conflict
 * @returns {string}
 */
export function conflictQuestion(conflict) {
    const name = baseName(conflict.target);
    const folder = conflict.target.slice(0, conflict.target.lastIndexOf('/')) || '/';
    return `An item named \u201c${name}\u201d is in ${folder} already. Replace it with the one from `
        + `${conflict.path.slice(0, conflict.path.lastIndexOf('/')) || '/'}, keep both, or skip this one?`;
}

/**
 * The folder above a text path ("/" stays).
 * @param {string} path
 */
export function folderAbove(path) {
    return path === '/' ? '/' : path.slice(0, path.lastIndexOf('/')) || '/';
}

export class TransferDialogs {
    /**
     * @param {{request: (method: string, path: string, body?: object) => Promise<any>,
     *          on: (name: string, handler: (payload: any) => void) => any, clientId: any}} server
     * @param {{picker: HTMLDialogElement, conflict: HTMLDialogElement}} dialogs
     * @param {(job: number, words: string, target: string) => void} onStarted
     * @param {(text: string) => void} onError
     */
    constructor(server, dialogs, onStarted, onError) {
        this.server = server;
        this.dialogs = dialogs;
        this.onStarted = onStarted;
        this.onError = onError;
        /** @type {Item[]} */
        this.items = [];
        this.mode = 'copy';
        this.at = '/';
        /** @type {HTMLElement|null} */
        this.returnTo = null;
        /** @type {{job: number, path: string, target: string}[]} questions waiting */
        this.conflicts = [];
        const { picker, conflict } = dialogs;
        const part = (/** @type {HTMLElement} */ dialog, /** @type {string} */ selector) =>
            /** @type {HTMLElement} */ (dialog.querySelector(selector));
        part(picker, '.picker-folders').addEventListener('click', (event) => {
            const button = /** @type {HTMLElement} */ (event.target).closest('button');
            if (button && button.dataset.path) {
                this.browse(button.dataset.path);
            }
        });
        part(picker, '.picker-up').addEventListener('click', () => this.browse(folderAbove(this.at)));
        part(picker, '.picker-go').addEventListener('click', () => this.start());
        part(picker, '.picker-cancel').addEventListener('click', () => picker.close());
        picker.addEventListener('close', () => this.giveFocusBack());
        conflict.addEventListener('click', (event) => {
            const button = /** @type {HTMLElement} */ (event.target).closest('button[data-choice]');
            if (button instanceof HTMLElement) {
                this.answer(button.dataset.choice || 'skip');
            }
        });
        // Escape is the safe answer: skip this one.
        conflict.addEventListener('cancel', (event) => {
            event.preventDefault();
            this.answer('skip');
        });
        server.on('job.conflict', (/** @type {{job: number, path: string, target: string}} */ asked) => {
            this.conflicts.push(asked);
            if (!conflict.open) {
                this.ask();
            }
        });
    }

    giveFocusBack() {
        if (this.returnTo && !this.dialogs.conflict.open) {
            this.returnTo.focus({ preventScroll: true });
        }
    }

    /**
     * @param {'copy'|'move'} mode
     * @param {Item[]} items
     * @param {string} from the text path of the folder shown
     */
    open(mode, items, from) {
        const active = document.activeElement;
        this.returnTo = active instanceof HTMLElement && active !== document.body ? active : null;
        this.mode = mode;
        this.items = items;
        const { picker } = this.dialogs;
        const what = items.length === 1 ? `\u201c${baseName(items[0].path)}\u201d` : `${items.length} items`;
        /** @type {HTMLElement} */ (picker.querySelector('h2')).textContent = `${mode === 'copy' ? 'Copy' : 'Move'} ${what} to`;
        /** @type {HTMLElement} */ (picker.querySelector('.picker-go')).textContent = mode === 'copy' ? 'Copy here' : 'Move here';
        picker.showModal();
        return this.browse(from);
    }

    /** @param {string} folder a text path */
    async browse(folder) {
        const { picker } = this.dialogs;
        const list = /** @type {HTMLElement} */ (picker.querySelector('.picker-folders'));
        const problem = /** @type {HTMLElement} */ (picker.querySelector('.picker-problem'));
        let answer;
        try {
            answer = await this.server.request('GET', `/files?path=${encodePath(folder)}&start=0&count=1000&hidden=0`);
        } catch (error) {
            problem.textContent = `Cannot open ${folder}: ${error.message}.`;
            problem.hidden = false;
            return;
        }
        problem.hidden = true;
        this.at = folder;
        /** @type {HTMLElement} */ (picker.querySelector('.picker-at')).textContent = folder;
        /** @type {HTMLButtonElement} */ (picker.querySelector('.picker-up')).disabled = folder === '/';
        // Folders come first in a listing; a folder chosen cannot go into itself.
        const chosen = new Set(this.items.map((item) => item.path));
        const folders = /** @type {Item[]} */ (answer.items).filter((item) => item.isDirectory && !chosen.has(item.path));
        list.replaceChildren(...folders.map((item) => {
            const entry = document.createElement('li');
            const button = document.createElement('button');
            button.type = 'button';
            button.dataset.path = item.path;
            button.textContent = baseName(item.path);
            entry.append(button);
            return entry;
        }));
        /** @type {HTMLElement} */ (picker.querySelector('.picker-empty')).hidden = folders.length > 0;
        const first = list.querySelector('button');
        /** @type {HTMLElement} */ (first || picker.querySelector('.picker-go')).focus();
    }

    async start() {
        const { picker } = this.dialogs;
        const target = this.at;
        try {
            const answer = await this.server.request('POST', '/jobs/transfer', {
                sources: this.items.map((item) => item.path), target, mode: this.mode, conflict: 'ask',
                websocketId: this.server.clientId,
            });
            const what = this.items.length === 1 ? baseName(this.items[0].path) : `${this.items.length} items`;
            this.onStarted(answer.job, what, target);
            picker.close();
        } catch (error) {
            const problem = /** @type {HTMLElement} */ (picker.querySelector('.picker-problem'));
            problem.textContent = `Cannot ${this.mode} to ${target}: ${error.message}.`;
            problem.hidden = false;
        }
    }

    ask() {
        const asked = this.conflicts[0];
        if (!asked) {
            return;
        }
        const { conflict } = this.dialogs;
        /** @type {HTMLElement} */ (conflict.querySelector('.conflict-question')).textContent = conflictQuestion(asked);
        /** @type {HTMLInputElement} */ (conflict.querySelector('.conflict-all')).checked = false;
        if (!this.returnTo) {
            const active = document.activeElement;
            this.returnTo = active instanceof HTMLElement && active !== document.body ? active : null;
        }
        conflict.showModal();
        // The choice that loses nothing and keeps nothing new has the focus.
        /** @type {HTMLElement} */ (conflict.querySelector('[data-choice="skip"]')).focus();
    }

    /** @param {string} choice */
    async answer(choice) {
        const { conflict } = this.dialogs;
        const asked = this.conflicts.shift();
        const forAll = /** @type {HTMLInputElement} */ (conflict.querySelector('.conflict-all')).checked;
        conflict.close();
        if (asked) {
            try {
                await this.server.request('POST', `/jobs/${asked.job}/answer`, { choice, forAll });
            } catch (error) {
                if (error.status !== 404) {
                    this.onError(`Cannot answer for ${baseName(asked.target)}: ${error.message}.`);
                }
            }
            if (forAll) {
                this.conflicts = this.conflicts.filter((other) => other.job !== asked.job);
            }
        }
        if (this.conflicts.length > 0) {
            this.ask();
        } else {
            this.giveFocusBack();
        }
    }
}
