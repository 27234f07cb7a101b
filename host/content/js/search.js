// @ts-check
// Search under the folder shown: the server walks the tree and sends what
// it finds in batches ("search.results"), then its end ("search.done");
// the results show as they come and can be cancelled. A result opens its
// folder with it chosen.

import { baseName } from './format.js';
import { encodedPathOf } from './paths.js';

/**
 * What the line above the results says once a search ended.
 * @param {{result: string, count: number, skipped?: number}} done
 * @returns {string}
 */
export function searchDoneWords(done) {
    const found = done.count === 1 ? '1 item found' : `${done.count} items found`;
    const skipped = done.skipped ? `; ${done.skipped} ${done.skipped === 1 ? 'folder' : 'folders'} could not be read` : '';
    const how = {
        complete: '',
        limit: ' (the first ones only: make the text longer to find fewer)',
        cancelled: ' before it was cancelled',
        failed: ' before the search failed',
    }[done.result] ?? '';
    return `${found}${how}${skipped}.`;
}

export class SearchPanel {
    /**
     * @param {{request: (method: string, path: string, body?: object) => Promise<any>,
     *          on: (name: string, handler: (payload: any) => void) => any, clientId: any}} server
     * @param {{panel: HTMLElement, status: HTMLElement, list: HTMLElement, cancel: HTMLButtonElement,
     *          close: HTMLButtonElement}} elements
     * @param {(folder: string, select: string) => void} onOpen opens an encoded folder, an item chosen
     */
    constructor(server, elements, onOpen) {
        this.server = server;
        this.elements = elements;
        /** @type {number|null} the search running */
        this.running = null;
        this.count = 0;
        // Events that come before the answer to the start (a small tree is
        // searched at once) wait for it.
        /** @type {{name: string, payload: any}[]|null} */
        this.early = null;
        for (const name of ['search.results', 'search.done']) {
            server.on(name, (/** @type {{search: number}} */ payload) => {
                if (this.early) {
                    this.early.push({ name, payload });
                } else if (payload.search === this.running) {
                    this.take(name, payload);
                }
            });
        }
        elements.cancel.addEventListener('click', () => this.cancel());
        elements.close.addEventListener('click', () => {
            this.cancel();
            elements.panel.hidden = true;
        });
        elements.list.addEventListener('click', (event) => {
            const button = /** @type {HTMLElement} */ (event.target).closest('button');
            if (button && button.dataset.path) {
                const path = button.dataset.path;
                onOpen(path.slice(0, path.lastIndexOf('/')) || '/', path);
            }
        });
    }

    /**
     * @param {string} folder the text path to search under
     * @param {string} text
     */
    async start(folder, text) {
        await this.cancel();
        const { panel, status, list, cancel } = this.elements;
        list.replaceChildren();
        this.count = 0;
        panel.hidden = false;
        status.textContent = `Searching ${folder} for \u201c${text}\u201d\u2026`;
        this.early = [];
        try {
            const answer = await this.server.request('POST', '/files/search',
                { path: folder, text, websocketId: this.server.clientId });
            this.running = answer.search;
            cancel.hidden = false;
        } catch (error) {
            status.textContent = `Cannot search ${folder}: ${error.message}.`;
        }
        const early = this.early;
        this.early = null;
        for (const { name, payload } of early) {
            if (payload.search === this.running) {
                this.take(name, payload);
            }
        }
    }

    /**
     * @param {string} name
     * @param {any} payload
     */
    take(name, payload) {
        if (name === 'search.results') {
            this.add(payload.items);
            return;
        }
        this.running = null;
        this.elements.cancel.hidden = true;
        this.elements.status.textContent = searchDoneWords(payload);
    }

    async cancel() {
        const search = this.running;
        if (search === null) {
            return;
        }
        try {
            await this.server.request('DELETE', `/files/search/${search}`);
        } catch {
            // It ended meanwhile: its done event says how.
        }
    }

    /** @param {{path: string, pathBytes?: string, isDirectory: boolean}[]} items */
    add(items) {
        this.count += items.length;
        this.elements.list.append(...items.map((item) => {
            const entry = document.createElement('li');
            const button = document.createElement('button');
            button.type = 'button';
            button.dataset.path = encodedPathOf(item);
            button.textContent = baseName(item.path);
            const where = document.createElement('span');
            where.className = 'search-where';
            where.textContent = ` in ${item.path.slice(0, item.path.lastIndexOf('/')) || '/'}`;
            button.append(where);
            entry.append(button);
            return entry;
        }));
        this.elements.status.textContent = `Searching\u2026 ${this.count} found so far.`;
    }
}
