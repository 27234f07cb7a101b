// @ts-check
// The page's state in one place. Views subscribe and render from it; the
// controllers change it with set(), which tells every subscriber once.

/**
 * One item of a folder, as the server's listing gives it.
 * @typedef {object} Item
 * @property {string} path
 * @property {string} [pathBytes]
 * @property {boolean} isDirectory
 * @property {boolean} [isHidden]
 * @property {number} [filesize]
 * @property {number} [modtime]
 */

/**
 * Which items are chosen. paths: the encoded paths of the selected items;
 * cursor: the index of the item the keyboard is on (-1 for none), and its
 * encoded path once its page is read; anchor: where a Shift range starts.
 * @typedef {object} Selection
 * @property {Set<string>} paths
 * @property {number} cursor
 * @property {string|null} cursorPath
 * @property {number} anchor
 */

/**
 * The folder shown. status: "loading" (read, nothing shown yet), "ready",
 * "missing" (no such folder), "denied" (not allowed), "failed" (problem says
 * why). sort and filter are what the listing is asked for.
 * @typedef {object} FolderState
 * @property {string|null} folder the encoded path
 * @property {'idle'|'loading'|'ready'|'missing'|'denied'|'failed'} status
 * @property {string} problem
 * @property {number} total
 * @property {Map<number, Item[]>} pages
 * @property {boolean} showHidden
 * @property {{key: string, descending: boolean}} sort
 * @property {string} filter
 * @property {Selection} selection
 */

/**
 * @template S
 */
export class Store {
    /** @param {S} initial */
    constructor(initial) {
        /** @type {S} */
        this.state = initial;
        /** @type {Set<(state: S, before: S) => void>} */
        this.subscribers = new Set();
    }

    /** @returns {S} */
    get() {
        return this.state;
    }

    /**
     * Merges the changes into a new state and tells the subscribers.
     * @param {Partial<S>} changes
     */
    set(changes) {
        const before = this.state;
        this.state = { ...before, ...changes };
        for (const subscriber of this.subscribers) {
            subscriber(this.state, before);
        }
    }

    /**
     * @param {(state: S, before: S) => void} subscriber
     * @returns {() => void} what stops it
     */
    subscribe(subscriber) {
        this.subscribers.add(subscriber);
        return () => this.subscribers.delete(subscriber);
    }
}

/** @returns {Selection} */
export function noSelection() {
    return { paths: new Set(), cursor: -1, cursorPath: null, anchor: -1 };
}

/** @returns {FolderState} */
export function initialFolderState() {
    return {
        folder: null,
        status: 'idle',
        problem: '',
        total: 0,
        pages: new Map(),
        showHidden: false,
        sort: { key: 'name', descending: false },
        filter: '',
        selection: noSelection(),
    };
}
