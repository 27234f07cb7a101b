// The file browser: breadcrumbs, the folder's items (folders first, as the
// server sorts them), sizes, modification times and a hidden files toggle.

import { baseName, humanSize, humanTime, joinPath } from './format.js';

export class FileBrowser {
    constructor(server, elements, onCopy, onError) {
        this.server = server;
        this.elements = elements;
        this.onCopy = onCopy;
        this.onError = onError;
        this.folder = null;
        this.items = [];
        elements.showHidden.addEventListener('change', () => this.render());
    }

    async open(folder) {
        try {
            const items = await this.server.request('GET', `/files?path=${encodeURIComponent(folder)}`);
            this.folder = folder;
            this.items = items;
            this.render();
        } catch (error) {
            this.onError(`Cannot open ${folder}: ${error.message}.`);
        }
    }

    reload() {
        if (this.folder) {
            this.open(this.folder);
        }
    }

    render() {
        this.renderBreadcrumbs();
        const showHidden = this.elements.showHidden.checked;
        const rows = this.items.filter((item) => showHidden || !item.isHidden).map((item) => this.row(item));
        this.elements.rows.replaceChildren(...rows);
        this.elements.empty.hidden = rows.length > 0;
    }

    renderBreadcrumbs() {
        const crumbs = [];
        let path = '';
        const parts = this.folder === '/' ? [] : this.folder.split('/').slice(1);
        crumbs.push(this.crumb('/', 'Computer'));
        for (const part of parts) {
            path += `/${part}`;
            crumbs.push(this.crumb(path, part));
        }
        crumbs[crumbs.length - 1].setAttribute('aria-current', 'page');
        this.elements.breadcrumbs.replaceChildren(...crumbs);
    }

    crumb(path, label) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'crumb';
        button.textContent = label;
        button.addEventListener('click', () => this.open(path));
        return button;
    }

    row(item) {
        const row = document.createElement('tr');
        row.dataset.path = item.path;
        row.className = item.isDirectory ? 'folder' : 'file';
        if (item.isHidden) {
            row.classList.add('hidden-item');
        }
        const name = document.createElement('td');
        name.className = 'name';
        const label = document.createElement(item.isDirectory ? 'button' : 'span');
        label.className = 'item-name';
        label.textContent = baseName(item.path);
        if (item.isDirectory) {
            label.type = 'button';
            label.addEventListener('click', () => this.open(item.path));
        }
        name.append(label);
        const size = document.createElement('td');
        size.className = 'size';
        size.textContent = item.isDirectory ? '\u2014' : humanSize(item.filesize);
        const time = document.createElement('td');
        time.className = 'time';
        time.textContent = humanTime(item.modtime);
        const actions = document.createElement('td');
        actions.className = 'actions';
        if (!item.isDirectory) {
            const copy = document.createElement('button');
            copy.type = 'button';
            copy.className = 'copy';
            copy.textContent = 'Copy\u2026';
            copy.addEventListener('click', () => this.onCopy(item.path, this.suggestTarget(item.path)));
            actions.append(copy);
        }
        row.append(name, size, time, actions);
        return row;
    }

    // "name copy.ext" beside the original, numbered while taken.
    suggestTarget(path) {
        const name = baseName(path);
        const dot = name.lastIndexOf('.');
        const stem = dot > 0 ? name.slice(0, dot) : name;
        const extension = dot > 0 ? name.slice(dot) : '';
        const taken = new Set(this.items.map((item) => baseName(item.path)));
        let candidate = `${stem} copy${extension}`;
        for (let n = 2; taken.has(candidate); n += 1) {
            candidate = `${stem} copy ${n}${extension}`;
        }
        return joinPath(this.folder, candidate);
    }
}
