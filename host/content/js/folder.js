// @ts-check
// The folder shown: reads it in pages into the store as the list needs
// them, and keeps the selection on the items chosen when it is read again.
//
// A folder is read in pages as the list scrolls, so a folder of 100,000
// items shows its first items at once and never holds them all.

import { baseName, joinPath } from './format.js';
import { decodePath, encodePath, encodedPathOf } from './paths.js';
import { keepListed, selectOnly } from './selection.js';
import { listingQuery } from './sorting.js';
import { noSelection } from './store.js';

/** @typedef {import('./store.js').Item} Item */
/** @typedef {import('./store.js').FolderState} FolderState */
/** @typedef {import('./store.js').Selection} Selection */

export const PAGE_SIZE = 200;
// Pages read at once when every item is wanted (Select all).
const LARGE_PAGE = 5000;

export class Folder {
    /**
     * @param {{request: (method: string, path: string, body?: object) => Promise<any>}} server
     * @param {import('./store.js').Store<FolderState>} store
     */
    constructor(server, store) {
        this.server = server;
        this.store = store;
        /** @type {Set<number>} pages being read */
        this.loading = new Set();
        /** @type {Promise<void>} the newest read of a folder */
        this.latest = Promise.resolve();
        /** @type {{folder: string, select: string}|null} */
        this.handedOn = null;
        // Answers for a folder opened before the current one are dropped.
        this.generation = 0;
    }

    /** @returns {FolderState} */
    get state() {
        return this.store.get();
    }

    /** @param {string} path a text path */
    open(path) {
        return this.openEncoded(encodePath(path));
    }

    /**
     * Reads the folder of an encoded path and shows it. select: the encoded
     * path of an item to select once it is read (when it is near the top or
     * where the cursor was).
     * @param {string} folder
     * @param {string|null} [select]
     */
    openEncoded(folder, select = null) {
        // A read that a newer one overtakes (a change seen while an action
        // reloads) hands on the item it was to select, and ends with it.
        const handed = this.handedOn && this.handedOn.folder === folder ? this.handedOn.select : null;
        const wanted = select || handed;
        this.handedOn = wanted ? { folder, select: wanted } : null;
        const load = this.load(folder, wanted);
        this.latest = load;
        return load;
    }

    /**
     * @param {string} folder
     * @param {string|null} select
     * @returns {Promise<void>}
     */
    async load(folder, select) {
        const generation = ++this.generation;
        const again = folder === this.state.folder && this.state.status === 'ready';
        if (!again) {
            // A filter is for the folder it was typed in.
            const filter = folder === this.state.folder ? this.state.filter : '';
            this.store.set({ status: 'loading', folder, problem: '', filter });
        }
        let first;
        try {
            first = await this.fetch(folder, 0, PAGE_SIZE);
        } catch (error) {
            if (generation !== this.generation) {
                return this.latest;
            }
            this.handedOn = null;
            const status = error.status === 404 ? 'missing' : error.status === 403 ? 'denied' : 'failed';
            this.store.set({
                folder, status, problem: error.message, total: 0, pages: new Map(), selection: noSelection(),
            });
            return undefined;
        }
        if (generation !== this.generation) {
            return this.latest;
        }
        this.loading.clear();
        const pages = new Map([[0, first.items]]);
        const before = again ? this.state.selection : noSelection();
        // The cursor's neighbourhood is read too, so its item is found where it was.
        const near = Math.floor(Math.max(0, before.cursor) / PAGE_SIZE);
        for (const index of [near - 1, near, near + 1]) {
            if (index > 0 && index * PAGE_SIZE < first.total && (select || before.cursorPath)) {
                try {
                    pages.set(index, (await this.fetch(folder, index * PAGE_SIZE, PAGE_SIZE)).items);
                } catch {
                    // Read again when it scrolls into view.
                }
                if (generation !== this.generation) {
                    return this.latest;
                }
            }
        }
        this.handedOn = null;
        const indexOf = (/** @type {string} */ path) => findIndex(pages, path);
        let selection = keepListed(before, indexOf);
        if (select && indexOf(select) >= 0) {
            selection = selectOnly(indexOf(select), select);
        }
        this.store.set({ folder, status: 'ready', problem: '', total: first.total, pages, selection });
    }

    // Reads the folder again; select: the encoded path of an item to select.
    /** @param {string|null} [select] */
    reload(select = null) {
        return this.state.folder ? this.openEncoded(this.state.folder, select) : Promise.resolve();
    }

    // Opens the folder above, with the one left selected.
    openParent() {
        const { folder } = this.state;
        if (folder && folder !== '/') {
            this.openEncoded(folder.slice(0, folder.lastIndexOf('/')) || '/', folder);
        }
    }

    /** @param {boolean} showHidden */
    setShowHidden(showHidden) {
        this.store.set({ showHidden });
        return this.reload();
    }

    /** @param {import('./sorting.js').Sort} sort */
    setSort(sort) {
        this.store.set({ sort });
        return this.reload();
    }

    // Keeps only the items whose names hold text ("" shows all).
    /** @param {string} filter */
    setFilter(filter) {
        if (filter === this.state.filter) {
            return Promise.resolve();
        }
        this.store.set({ filter });
        return this.reload();
    }

    /** @param {Selection} selection */
    setSelection(selection) {
        this.store.set({ selection });
    }

    /**
     * @param {string} folder
     * @param {number} start
     * @param {number} count
     * @returns {Promise<{total: number, items: Item[]}>}
     */
    fetch(folder, start, count) {
        const { showHidden, sort, filter } = this.state;
        const hidden = showHidden ? 1 : 0;
        return this.server.request('GET',
            `/files?path=${folder}&start=${start}&count=${count}&hidden=${hidden}${listingQuery(sort, filter)}`);
    }

    /**
     * Reads a page the list shows; a failure comes back to the caller.
     * @param {number} index
     * @param {(error: Error) => void} onError
     */
    async loadPage(index, onError) {
        const { folder, pages } = this.state;
        if (folder === null || pages.has(index) || this.loading.has(index)) {
            return;
        }
        const generation = this.generation;
        this.loading.add(index);
        try {
            const page = await this.fetch(folder, index * PAGE_SIZE, PAGE_SIZE);
            if (generation === this.generation) {
                this.addPages(new Map([[index, page.items]]));
            }
        } catch (error) {
            if (generation === this.generation) {
                onError(error);
            }
        } finally {
            if (generation === this.generation) {
                this.loading.delete(index);
            }
        }
    }

    /** @param {Map<number, Item[]>} added */
    addPages(added) {
        const pages = new Map([...this.state.pages, ...added]);
        let { selection } = this.state;
        // The cursor moved here (End, Page Down) before its item was read.
        if (selection.cursor >= 0 && selection.cursorPath === null) {
            const item = itemAt(pages, selection.cursor);
            if (item) {
                selection = selectOnly(selection.cursor, encodedPathOf(item));
            }
        }
        this.store.set({ pages, selection });
    }

    // Reads every page not read yet (for Select all); answers the encoded
    // paths of all items.
    async loadAll() {
        const { folder, total } = this.state;
        const generation = this.generation;
        for (let start = 0; start < total; start += LARGE_PAGE) {
            const wanted = [];
            for (let index = start / PAGE_SIZE; index * PAGE_SIZE < Math.min(total, start + LARGE_PAGE); index += 1) {
                if (!this.state.pages.has(index)) {
                    wanted.push(index);
                }
            }
            if (wanted.length === 0 || folder === null) {
                continue;
            }
            const answer = await this.fetch(folder, start, LARGE_PAGE);
            if (generation !== this.generation) {
                return null;
            }
            const added = new Map();
            for (let at = 0; at < answer.items.length; at += PAGE_SIZE) {
                added.set((start + at) / PAGE_SIZE, answer.items.slice(at, at + PAGE_SIZE));
            }
            this.addPages(added);
        }
        const paths = [];
        for (let index = 0; index < this.state.total; index += 1) {
            const path = this.pathAt(index);
            if (path) {
                paths.push(path);
            }
        }
        return paths;
    }

    /**
     * @param {number} index
     * @returns {Item|undefined}
     */
    item(index) {
        return itemAt(this.state.pages, index);
    }

    /**
     * @param {number} index
     * @returns {string|undefined}
     */
    pathAt(index) {
        const item = this.item(index);
        return item ? encodedPathOf(item) : undefined;
    }

    /**
     * @param {number} index
     * @returns {string|undefined}
     */
    nameAt(index) {
        const item = this.item(index);
        return item ? baseName(item.path) : undefined;
    }

    // The items chosen that are read, in the list's order.
    /** @returns {Item[]} */
    selectedItems() {
        const { pages, selection } = this.state;
        const items = [];
        for (const page of [...pages.keys()].sort((a, b) => a - b)) {
            for (const item of /** @type {Item[]} */ (pages.get(page))) {
                if (selection.paths.has(encodedPathOf(item))) {
                    items.push(item);
                }
            }
        }
        return items;
    }

    // The text of the folder open.
    folderText() {
        return this.state.folder === null ? '' : decodePath(this.state.folder);
    }

    // "name copy.ext" beside the original, numbered while taken (among the
    // items read so far; the server refuses a target that exists).
    /** @param {string} path */
    suggestTarget(path) {
        const name = baseName(path);
        const dot = name.lastIndexOf('.');
        const stem = dot > 0 ? name.slice(0, dot) : name;
        const extension = dot > 0 ? name.slice(dot) : '';
        const taken = new Set();
        for (const items of this.state.pages.values()) {
            items.forEach((item) => taken.add(baseName(item.path)));
        }
        let candidate = `${stem} copy${extension}`;
        for (let n = 2; taken.has(candidate); n += 1) {
            candidate = `${stem} copy ${n}${extension}`;
        }
        return joinPath(this.folderText(), candidate);
    }
}

/**
 * @param {Map<number, Item[]>} pages
 * @param {number} index
 * @returns {Item|undefined}
 */
export function itemAt(pages, index) {
    const page = pages.get(Math.floor(index / PAGE_SIZE));
    return page ? page[index % PAGE_SIZE] : undefined;
}

/**
 * The index of the item of an encoded path among the pages read; -1 for none.
 * @param {Map<number, Item[]>} pages
 * @param {string} path
 * @returns {number}
 */
export function findIndex(pages, path) {
    for (const [index, items] of pages) {
        const found = items.findIndex((item) => encodedPathOf(item) === path);
        if (found >= 0) {
            return index * PAGE_SIZE + found;
        }
    }
    return -1;
}
