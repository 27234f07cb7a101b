// @ts-check
// Keeps the folder shown live: the server is asked to watch it (and to stop
// watching the one left), and its change events read the folder again,
// the chosen items staying chosen. A reload asked for while one is under way
// runs once after it, so a burst of changes costs at most two reads.

import { decodePath } from './paths.js';

/** @typedef {import('./store.js').FolderState} FolderState */

export class FolderWatch {
    /**
     * @param {{request: (method: string, path: string, body?: object) => Promise<any>,
     *          on: (name: string, handler: (payload: any) => void) => any, clientId: any}} server
     * @param {import('./folder.js').Folder} folder
     * @param {(reason: string) => void} onEnded the folder shown went away
     */
    constructor(server, folder, onEnded) {
        this.server = server;
        this.folder = folder;
        /** @type {string|null} the text path watched */
        this.watched = null;
        this.reloading = false;
        this.again = false;
        folder.store.subscribe((state) => this.follow(state));
        server.on('files.changed', (/** @type {{path: string}} */ event) => {
            if (event.path === this.watched) {
                this.reload();
            }
        });
        server.on('files.watch.ended', (/** @type {{path: string, reason: string}} */ event) => {
            if (event.path === this.watched) {
                this.watched = null;
                onEnded(event.reason);
            }
        });
    }

    // A new connection may have a new id: its watches are asked for again.
    renew() {
        const { watched } = this;
        this.watched = null;
        if (watched !== null) {
            this.watch(watched);
        }
    }

    /** @param {FolderState} state */
    follow(state) {
        if (state.status !== 'ready' || state.folder === null) {
            return;
        }
        const text = decodePath(state.folder);
        if (text !== this.watched) {
            const before = this.watched;
            this.watch(text);
            if (before !== null) {
                this.post('unwatch', before).catch(() => {});
            }
        }
    }

    /** @param {string} path */
    watch(path) {
        this.watched = path;
        // Without a watch the folder still shows; it is only not kept live.
        this.post('watch', path).catch(() => {
            if (this.watched === path) {
                this.watched = null;
            }
        });
    }

    /**
     * @param {string} what
     * @param {string} path
     */
    post(what, path) {
        return this.server.request('POST', `/files/${what}`, { path, websocketId: this.server.clientId });
    }

    async reload() {
        if (this.reloading) {
            this.again = true;
            return;
        }
        this.reloading = true;
        try {
            do {
                this.again = false;
                await this.folder.reload();
            } while (this.again);
        } finally {
            this.reloading = false;
        }
    }
}
