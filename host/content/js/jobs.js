// @ts-check
// Copies: starts them, shows each with its progress (bytes, speed, time
// left) from the server's job.progress events, cancels them, and clears the
// finished ones from the list.

import { baseName, progressWords } from './format.js';
import { RateMeter } from './rate.js';

/**
 * @typedef {object} JobRow
 * @property {HTMLLIElement} item
 * @property {HTMLElement} fill
 * @property {HTMLElement} bar
 * @property {HTMLElement} state
 * @property {HTMLButtonElement} cancel
 * @property {RateMeter} meter
 * @property {boolean} cancelled whether the user asked to cancel it
 */

/**
 * What a finished copy's row says.
 * @param {string} result the server's "success", "aborted" or "failed"
 * @param {boolean} cancelled whether the user cancelled it
 * @returns {string}
 */
export function resultWords(result, cancelled) {
    if (result === 'success') {
        return 'Done';
    }
    if (result === 'aborted') {
        return cancelled ? 'Cancelled; nothing of it was kept'
            : 'Stopped by the server (it was shutting down); nothing of it was kept. Copy it again.';
    }
    return 'Failed; nothing of it was kept. Check that the disk has room and you may write there, then copy it again.';
}

/**
 * What a finished transfer's row adds: what was replaced (in the trash),
 * skipped and failed ('' for a copy or when nothing was).
 * @param {{replaced?: object[], skipped?: object[], failed?: {path: string, error: string}[]}} done
 * @returns {string}
 */
export function transferWords(done) {
    const parts = [];
    if (done.replaced && done.replaced.length) {
        parts.push(`${done.replaced.length} replaced (the ${done.replaced.length === 1 ? 'one' : 'ones'} there `
            + `went to the trash)`);
    }
    if (done.skipped && done.skipped.length) {
        parts.push(`${done.skipped.length} skipped`);
    }
    if (done.failed && done.failed.length) {
        parts.push(`not done: ${done.failed.map((item) => `${baseName(item.path)} (${item.error})`).join('; ')}`);
    }
    return parts.length ? `: ${parts.join(', ')}` : '';
}

export class JobsPanel {
    /**
     * @param {import('./server.js').Server} server
     * @param {{list: HTMLElement, empty: HTMLElement, clear: HTMLButtonElement}} elements
     * @param {() => void} onFinished
     */
    constructor(server, elements, onFinished) {
        this.server = server;
        this.elements = elements;
        this.onFinished = onFinished;
        // The copies not finished yet by number: their rows, or the end of
        // one that came before the answer to its start ({ pendingDone }).
        /** @type {Map<number, JobRow|{pendingDone: {job: number, result: string}}>} */
        this.rows = new Map();
        server.on('job.progress', (progress) => this.progress(progress));
        server.on('job.done', (done) => this.done(done));
        // Events of copies started before reach a client that kept its id.
        server.on('connected', () => {
            if (!server.resumed) {
                this.loseUnfinished();
            }
        });
        elements.list.addEventListener('click', (event) => {
            const button = /** @type {HTMLElement} */ (event.target).closest('button.cancel');
            const item = button && button.closest('li');
            if (item instanceof HTMLElement) {
                this.cancel(Number(item.dataset.job));
            }
        });
        elements.clear.addEventListener('click', () => this.clearFinished());
    }

    /**
     * Starts a copy; answers why it did not start ('' when it did).
     * @param {{text: string, encoded: string}} source
     * @param {{text: string, encoded: string}} target
     * @returns {Promise<string>}
     */
    async start(source, target) {
        const websocketId = this.server.clientId;
        try {
            const answer = await this.server.request('POST', '/jobs/copy',
                { fromBytes: source.encoded, toBytes: target.encoded, websocketId });
            this.add(answer.job, source.text, target.text);
            if (this.server.clientId !== websocketId) {
                this.loseUnfinished();
            }
            return '';
        } catch (error) {
            return error.status === 400
                ? `Cannot copy to ${target.text}: an item of that name exists already, or the target is not a file name. Choose another name.`
                : `Cannot copy \u201c${baseName(source.text)}\u201d: ${error.message}.`;
        }
    }

    /**
     * @param {number} id
     * @param {string} from
     * @param {string} to
     */
    add(id, from, to) {
        const item = document.createElement('li');
        item.className = 'job';
        item.dataset.job = String(id);
        item.dataset.state = 'running';
        const title = document.createElement('span');
        title.className = 'job-title';
        title.textContent = `${baseName(from)} \u2192 ${to}`;
        const bar = document.createElement('span');
        bar.className = 'bar';
        bar.setAttribute('role', 'progressbar');
        bar.setAttribute('aria-label', `Copy of ${baseName(from)}`);
        bar.setAttribute('aria-valuemin', '0');
        bar.setAttribute('aria-valuemax', '100');
        bar.setAttribute('aria-valuenow', '0');
        const fill = document.createElement('span');
        fill.className = 'fill';
        bar.append(fill);
        const state = document.createElement('span');
        state.className = 'job-state';
        state.textContent = 'Starting\u2026';
        const cancel = document.createElement('button');
        cancel.type = 'button';
        cancel.className = 'cancel';
        cancel.textContent = 'Cancel';
        cancel.setAttribute('aria-label', `Cancel the copy of ${baseName(from)}`);
        item.append(title, bar, state, cancel);
        this.elements.list.prepend(item);
        this.showEmpty();
        // Events may have come before the answer.
        const early = this.rows.get(id);
        this.rows.set(id, { item, fill, bar, state, cancel, meter: new RateMeter(), cancelled: false });
        if (early && 'pendingDone' in early) {
            this.done(early.pendingDone);
        }
    }

    showEmpty() {
        const { list, empty, clear } = this.elements;
        empty.hidden = list.children.length > 0;
        clear.hidden = !list.querySelector('li.job:not([data-state="running"])');
    }

    /**
     * @param {JobRow} row
     * @param {number} percent
     */
    setPercent(row, percent) {
        row.fill.style.width = `${percent}%`;
        row.bar.setAttribute('aria-valuenow', String(percent));
    }

    // A copy's progress has "total"; a transfer's "bytesTotal" and its items.
    /**
     * @param {{job: number, bytes: number, total?: number, bytesTotal?: number,
     *          items?: number, itemsTotal?: number}} progress
     */
    progress(progress) {
        const row = this.rows.get(progress.job);
        if (!row || 'pendingDone' in row) {
            return;
        }
        const total = progress.total ?? progress.bytesTotal ?? 0;
        const percent = total > 0 ? Math.floor((progress.bytes * 100) / total) : 0;
        this.setPercent(row, percent);
        const rate = row.meter.add(progress.bytes, performance.now());
        const items = progress.itemsTotal ? `, ${progress.items} of ${progress.itemsTotal} items` : '';
        row.state.textContent = `${progressWords(progress.bytes, total, rate)}${items}`;
    }

    /** @param {{job: number, result: string, items?: number, replaced?: object[], skipped?: object[], failed?: any[]}} done */
    done(done) {
        const row = this.rows.get(done.job);
        if (!row || 'pendingDone' in row) {
            this.rows.set(done.job, { pendingDone: done });
            return;
        }
        row.item.dataset.state = done.result;
        // A transfer's done event lists what it left; what it did so far stays.
        const transfer = 'items' in done;
        row.state.textContent = !transfer ? resultWords(done.result, row.cancelled)
            : done.result === 'success' ? `Done${transferWords(done)}`
                : done.result === 'failed' ? `Partly done${transferWords(done)}`
                    : `${row.cancelled ? 'Cancelled' : 'Stopped by the server'}; what was done so far stays`;
        if (done.result === 'success') {
            this.setPercent(row, 100);
        }
        this.finish(row);
        // Ids count from 1 again in each run of the server: a finished id
        // must not catch the events of a copy of the next run that arrive
        // before the answer to its start.
        this.rows.delete(done.job);
        this.onFinished();
    }

    /** @param {JobRow} row */
    finish(row) {
        if (row.cancel.contains(document.activeElement)) {
            this.elements.list.focus();
        }
        row.cancel.remove();
        this.showEmpty();
    }

    // A copy's events go to the connection that started it. Once the page
    // is connected anew (the server restarted, or the socket dropped), the
    // copies still shown as running will not be heard of again, and their
    // numbers may name copies of a new run, which Cancel must not stop.
    loseUnfinished() {
        for (const row of this.rows.values()) {
            if (!('pendingDone' in row)) {
                row.item.dataset.state = 'lost';
                row.state.textContent = 'Not followed since the connection was lost: look for the copy in its folder';
                this.finish(row);
            }
        }
        this.rows.clear();
    }

    /** @param {number} id */
    async cancel(id) {
        const row = this.rows.get(id);
        if (!row || 'pendingDone' in row) {
            return;
        }
        row.cancelled = true;
        row.state.textContent = 'Cancelling\u2026';
        try {
            await this.server.request('DELETE', `/jobs/${id}`);
        } catch (error) {
            if (error.status !== 404) {
                row.cancelled = false;
                row.state.textContent = `Cannot cancel the copy: ${error.message}. Try again.`;
            }
        }
    }

    clearFinished() {
        for (const item of this.elements.list.querySelectorAll('li.job:not([data-state="running"])')) {
            item.remove();
        }
        this.showEmpty();
        this.elements.list.focus();
    }
}
