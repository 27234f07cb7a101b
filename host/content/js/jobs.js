// Copies: starts them, shows each with a progress bar that follows the
// server's job.progress events, and cancels them.

import { baseName } from './format.js';

const RESULT_WORDS = { success: 'Done', aborted: 'Cancelled', failed: 'Failed' };

export class JobsPanel {
    constructor(server, list, empty, onFinished, onError) {
        this.server = server;
        this.list = list;
        this.empty = empty;
        this.onFinished = onFinished;
        this.onError = onError;
        // The copies not finished yet by number: their rows, or the end of
        // one that came before the answer to its start ({ pendingDone }).
        this.rows = new Map();
        server.on('job.progress', (progress) => this.progress(progress));
        server.on('job.done', (done) => this.done(done));
        // Events of copies started before reach a client that kept its id.
        server.on('connected', () => {
            if (!server.resumed) {
                this.loseUnfinished();
            }
        });
    }

    // from and to: { text, encoded } (see paths.js).
    async start(source, target) {
        const from = source.text;
        const to = target.text;
        const websocketId = this.server.clientId;
        try {
            const answer = await this.server.request('POST', '/jobs/copy',
                { fromBytes: source.encoded, toBytes: target.encoded, websocketId });
            this.add(answer.job, from, to);
            if (this.server.clientId !== websocketId) {
                this.loseUnfinished();
            }
        } catch (error) {
            const words = error.status === 400
                ? `Cannot copy to ${to}: an item of that name exists already, or the target is not a file name.`
                : `Cannot copy ${baseName(from)}: ${error.message}.`;
            this.onError(words);
        }
    }

    add(id, from, to) {
        const item = document.createElement('li');
        item.className = 'job';
        item.dataset.job = id;
        item.dataset.state = 'running';
        const title = document.createElement('span');
        title.className = 'job-title';
        title.textContent = `${baseName(from)} \u2192 ${to}`;
        const bar = document.createElement('span');
        bar.className = 'bar';
        bar.setAttribute('role', 'progressbar');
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
        cancel.addEventListener('click', () => this.cancel(id));
        item.append(title, bar, state, cancel);
        this.list.prepend(item);
        this.empty.hidden = true;
        // Events may have come before the answer.
        const early = this.rows.get(id);
        this.rows.set(id, { item, fill, bar, state, cancel });
        if (early && early.pendingDone) {
            this.done(early.pendingDone);
        }
    }

    setPercent(row, percent) {
        row.fill.style.width = `${percent}%`;
        row.bar.setAttribute('aria-valuenow', String(percent));
    }

    progress(progress) {
        const row = this.rows.get(progress.job);
        if (!row || !row.item) {
            return;
        }
        const percent = progress.total > 0 ? Math.floor((progress.bytes * 100) / progress.total) : 0;
        this.setPercent(row, percent);
        row.state.textContent = `${percent} %`;
    }

    done(done) {
        const row = this.rows.get(done.job);
        if (!row || !row.item) {
            this.rows.set(done.job, { pendingDone: done });
            return;
        }
        row.item.dataset.state = done.result;
        row.state.textContent = RESULT_WORDS[done.result] || done.result;
        if (done.result === 'success') {
            this.setPercent(row, 100);
            row.state.textContent = '100 % \u2014 Done';
        }
        row.cancel.remove();
        // Ids count from 1 again in each run of the server: a finished id
        // must not catch the events of a copy of the next run that arrive
        // before the answer to its start.
        this.rows.delete(done.job);
        this.onFinished();
    }

    // A copy's events go to the connection that started it. Once the page
    // is connected anew (the server restarted, or the socket dropped), the
    // copies still shown as running will not be heard of again, and their
    // numbers may name copies of a new run, which Cancel must not stop.
    loseUnfinished() {
        for (const row of this.rows.values()) {
            if (row.item) {
                row.item.dataset.state = 'lost';
                row.state.textContent = 'Not followed since the connection was lost';
                row.cancel.remove();
            }
        }
        this.rows.clear();
    }

    async cancel(id) {
        try {
            await this.server.request('DELETE', `/jobs/${id}`);
        } catch (error) {
            if (error.status !== 404) {
                this.onError(`Cannot cancel the copy: ${error.message}.`);
            }
        }
    }
}
