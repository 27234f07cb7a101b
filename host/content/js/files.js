// The file browser: breadcrumbs, the folder's items (folders first, as the
// server sorts them), sizes, modification times and a hidden files toggle.
// One item is selected; the keyboard moves the selection (arrows, Home, End)
// and acts on it (Enter opens, Delete moves to the trash, F2 renames);
// Alt+Up and Backspace go to the folder above.
//
// The selection is an item, not a row: when the list is read again (a copy
// ended, an item was trashed or renamed, the page reconnected) the chosen
// item is looked for where it was, and where it is not found nothing stays
// selected, so no key ever acts on an item the user did not choose.
//
// A folder is read in pages as the list scrolls, and only the rows in view
// (and a few around them) are in the page, so a folder of 100,000 items
// shows its first items at once and scrolls without holding them all.

import { baseName, humanSize, humanTime, joinPath } from './format.js';
import { decodePath, encodePath, encodedPathOf } from './paths.js';

const PAGE_SIZE = 200;
// Rows kept in the page above and below the ones in view.
const OVERSCAN = 30;
const FALLBACK_ROW_HEIGHT = 33;

export class FileBrowser {
    // onAction(name, item): an item's action ("open", "reveal", "rename",
    // "trash") was asked for.
    constructor(server, elements, onCopy, onError, onAction) {
        this.server = server;
        this.elements = elements;
        this.onCopy = onCopy;
        this.onError = onError;
        this.onAction = onAction;
        // The index of the selected item; -1 for none.
        this.selected = -1;
        // The encoded path of the selected item (null while its page is not
        // read yet, or for none).
        this.selectedPath = null;
        // Where the selection was last, to look for its item there after a reload.
        this.lastSelected = 0;
        // Called with the encoded path of each folder opened.
        this.onOpened = () => {};
        // The encoded path of an item to select once the folder is read.
        this.selectOnLoad = null;
        // The folder open, in its encoded form (see paths.js).
        this.folder = null;
        this.total = 0;
        this.pages = new Map();
        this.loading = new Set();
        // Answers for a folder opened before the current one are dropped.
        this.generation = 0;
        this.rowHeight = 0;
        this.renderQueued = false;
        elements.showHidden.addEventListener('change', () => this.reload());
        elements.scroller.addEventListener('scroll', () => this.scheduleRender(), { passive: true });
        window.addEventListener('resize', () => this.scheduleRender());
        elements.scroller.addEventListener('keydown', (event) => this.onKey(event));
    }

    // Opens the folder of a text path.
    open(path) {
        return this.openEncoded(encodePath(path));
    }

    async openEncoded(folder) {
        const generation = ++this.generation;
        try {
            const first = await this.fetchPage(folder, 0);
            if (generation !== this.generation) {
                return;
            }
            const again = folder === this.folder;
            if (!again) {
                this.elements.scroller.scrollTop = 0;
                this.selected = -1;
                this.selectedPath = null;
            }
            this.folder = folder;
            this.total = first.total;
            this.pages = new Map([[0, first.items]]);
            this.loading.clear();
            const wanted = this.selectOnLoad || (again ? this.selectedPath : null);
            this.selectOnLoad = null;
            this.selected = -1;
            this.selectedPath = null;
            if (wanted) {
                await this.selectWhereItIs(wanted, generation);
            }
            this.onOpened(folder);
            this.render();
        } catch (error) {
            this.onError(`Cannot open ${decodePath(folder)}: ${error.message}.`);
        }
    }

    // Selects the item of an encoded path when it is in the first page or
    // near where the selection was; leaves nothing selected otherwise.
    async selectWhereItIs(encoded, generation, near = this.lastSelected) {
        const around = Math.floor(near / PAGE_SIZE);
        for (const index of [0, around - 1, around, around + 1]) {
            if (index < 0 || index * PAGE_SIZE >= this.total) {
                continue;
            }
            if (!this.pages.has(index)) {
                const page = await this.fetchPage(this.folder, index);
                if (generation !== this.generation) {
                    return;
                }
                this.pages.set(index, page.items);
            }
            const found = this.pages.get(index).findIndex((item) => encodedPathOf(item) === encoded);
            if (found >= 0) {
                this.select(index * PAGE_SIZE + found);
                return;
            }
        }
    }

    // Reads the folder again; select: the encoded path of an item to select
    // (when it is among the first items).
    reload(select = null) {
        if (this.folder) {
            this.selectOnLoad = select;
            return this.openEncoded(this.folder);
        }
        return Promise.resolve();
    }

    // The item the user selected; undefined for none, and while what sits at
    // its place is not the item that was chosen.
    selectedItem() {
        const item = this.selected >= 0 ? this.item(this.selected) : undefined;
        if (!item || (this.selectedPath !== null && encodedPathOf(item) !== this.selectedPath)) {
            return undefined;
        }
        return item;
    }

    // Selects the item at index and scrolls it into view.
    select(index) {
        if (this.total === 0) {
            return;
        }
        this.selected = Math.max(0, Math.min(index, this.total - 1));
        this.lastSelected = this.selected;
        const item = this.item(this.selected);
        this.selectedPath = item ? encodedPathOf(item) : null;
        const { scroller } = this.elements;
        const height = this.rowHeight || FALLBACK_ROW_HEIGHT;
        // The heading stays in view above the rows, so a row is in view from
        // scrollTop on.
        const top = this.selected * height;
        const headerHeight = this.elements.rows.getBoundingClientRect().top
            - scroller.getBoundingClientRect().top + scroller.scrollTop;
        if (top < scroller.scrollTop) {
            scroller.scrollTop = top;
        } else if (top + height > scroller.scrollTop + scroller.clientHeight - headerHeight) {
            scroller.scrollTop = top + height - scroller.clientHeight + headerHeight;
        }
        this.scheduleRender();
    }

    onKey(event) {
        // A focused button takes Enter and Space itself.
        if (event.target.closest('button') && (event.key === 'Enter' || event.key === ' ')) {
            return;
        }
        const rowsInView = Math.max(1, Math.floor(this.elements.scroller.clientHeight
            / (this.rowHeight || FALLBACK_ROW_HEIGHT)) - 1);
        const moves = {
            ArrowDown: this.selected + 1,
            ArrowUp: Math.max(0, this.selected - 1),
            PageDown: this.selected + rowsInView,
            PageUp: this.selected - rowsInView,
            Home: 0,
            End: this.total - 1,
        };
        if ((event.key === 'ArrowUp' && event.altKey) || event.key === 'Backspace') {
            event.preventDefault();
            this.openParent();
            return;
        }
        if (event.key in moves) {
            event.preventDefault();
            this.select(moves[event.key]);
            return;
        }
        const item = this.selectedItem();
        const actions = { Enter: 'open', Delete: 'trash', F2: 'rename' };
        if (!item || !(event.key in actions)) {
            return;
        }
        event.preventDefault();
        if (event.key === 'Enter' && item.isDirectory) {
            this.openEncoded(encodedPathOf(item));
        } else {
            this.onAction(actions[event.key], item);
        }
    }

    // Opens the folder above, with the one left selected.
    openParent() {
        if (this.folder && this.folder !== '/') {
            const parent = this.folder.slice(0, this.folder.lastIndexOf('/')) || '/';
            this.selectOnLoad = this.folder;
            this.openEncoded(parent);
        }
    }

    fetchPage(folder, index) {
        const hidden = this.elements.showHidden.checked ? 1 : 0;
        return this.server.request('GET',
            `/files?path=${folder}&start=${index * PAGE_SIZE}&count=${PAGE_SIZE}&hidden=${hidden}`);
    }

    async loadPage(index) {
        if (this.pages.has(index) || this.loading.has(index)) {
            return;
        }
        const generation = this.generation;
        this.loading.add(index);
        try {
            const page = await this.fetchPage(this.folder, index);
            if (generation === this.generation) {
                this.pages.set(index, page.items);
                // The selection moved here (End, Page Down) before its item was read.
                if (this.selected >= 0 && this.selectedPath === null && this.item(this.selected)) {
                    this.selectedPath = encodedPathOf(this.item(this.selected));
                }
                this.render();
            }
        } catch (error) {
            if (generation === this.generation) {
                this.onError(`Cannot read ${decodePath(this.folder)}: ${error.message}.`);
            }
        } finally {
            if (generation === this.generation) {
                this.loading.delete(index);
            }
        }
    }

    item(index) {
        const page = this.pages.get(Math.floor(index / PAGE_SIZE));
        return page ? page[index % PAGE_SIZE] : undefined;
    }

    scheduleRender() {
        if (!this.renderQueued && this.folder !== null) {
            this.renderQueued = true;
            window.requestAnimationFrame(() => {
                this.renderQueued = false;
                this.render();
            });
        }
    }

    // The range of rows to put in the page: those in view and some around.
    visibleRange() {
        const { scroller, rows } = this.elements;
        const height = this.rowHeight || FALLBACK_ROW_HEIGHT;
        const top = rows.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
        const first = Math.floor(Math.max(0, scroller.scrollTop - top) / height);
        const inView = Math.ceil(scroller.clientHeight / height) + 1;
        return {
            start: Math.max(0, first - OVERSCAN),
            end: Math.min(this.total, first + inView + OVERSCAN),
        };
    }

    render() {
        this.renderBreadcrumbs();
        const { start, end } = this.visibleRange();
        const height = this.rowHeight || FALLBACK_ROW_HEIGHT;
        const rows = [this.spacer(start * height)];
        for (let index = start; index < end; index += 1) {
            const item = this.item(index);
            if (!item) {
                this.loadPage(Math.floor(index / PAGE_SIZE));
            }
            rows.push(item ? this.row(item, index) : this.placeholder());
        }
        rows.push(this.spacer((this.total - end) * height));
        this.elements.rows.replaceChildren(...rows);
        this.elements.empty.hidden = this.total > 0;
        if (!this.rowHeight && end > start) {
            const measured = rows[1].getBoundingClientRect().height;
            if (measured > 0) {
                this.rowHeight = measured;
                this.scheduleRender();
            }
        }
    }

    spacer(height) {
        const row = document.createElement('tr');
        row.className = 'spacer';
        row.setAttribute('aria-hidden', 'true');
        row.style.height = `${height}px`;
        return row;
    }

    placeholder() {
        const row = document.createElement('tr');
        row.className = 'loading';
        const cell = document.createElement('td');
        cell.colSpan = 4;
        cell.textContent = '\u2026';
        row.append(cell);
        return row;
    }

    renderBreadcrumbs() {
        const crumbs = [this.crumb('/', 'Computer')];
        const parts = this.folder === '/' ? [] : this.folder.split('/').slice(1);
        let path = '';
        for (const part of parts) {
            path += `/${part}`;
            crumbs.push(this.crumb(path, decodePath(part)));
        }
        crumbs[crumbs.length - 1].setAttribute('aria-current', 'page');
        this.elements.breadcrumbs.replaceChildren(...crumbs);
    }

    crumb(encoded, label) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'crumb';
        button.textContent = label;
        button.addEventListener('click', () => this.openEncoded(encoded));
        return button;
    }

    row(item, index) {
        const row = document.createElement('tr');
        row.dataset.path = item.path;
        row.dataset.index = index;
        row.className = item.isDirectory ? 'folder' : 'file';
        if (item.isHidden) {
            row.classList.add('hidden-item');
        }
        const selected = index === this.selected && this.selectedItem() === item;
        row.setAttribute('aria-selected', String(selected));
        if (selected) {
            row.classList.add('selected');
        }
        row.addEventListener('click', (event) => {
            this.select(index);
            if (!event.target.closest('button')) {
                this.elements.scroller.focus({ preventScroll: true });
            }
        });
        row.addEventListener('dblclick', (event) => {
            if (!event.target.closest('button') && !item.isDirectory) {
                this.onAction('open', item);
            }
        });
        const name = document.createElement('td');
        name.className = 'name';
        const label = document.createElement(item.isDirectory ? 'button' : 'span');
        label.className = 'item-name';
        label.textContent = baseName(item.path);
        if (item.isDirectory) {
            label.type = 'button';
            label.addEventListener('click', () => this.openEncoded(encodedPathOf(item)));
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
        const button = (className, label, title, act) => {
            const element = document.createElement('button');
            element.type = 'button';
            element.className = className;
            element.textContent = label;
            element.title = title;
            element.tabIndex = -1;
            element.addEventListener('click', act);
            actions.append(element);
        };
        if (!item.isDirectory) {
            button('open', 'Open', 'Open with its application (Enter)', () => this.onAction('open', item));
        }
        button('reveal', 'Show', 'Show in the file manager', () => this.onAction('reveal', item));
        button('rename', 'Rename\u2026', 'Rename (F2)', () => this.onAction('rename', item));
        button('trash', 'Trash', 'Move to the trash (Delete)', () => this.onAction('trash', item));
        if (!item.isDirectory) {
            button('copy', 'Copy\u2026', 'Copy to another place',
                () => this.onCopy(item, this.suggestTarget(item.path)));
        }
        row.append(name, size, time, actions);
        return row;
    }

    // The text of the folder open.
    folderText() {
        return decodePath(this.folder);
    }

    // "name copy.ext" beside the original, numbered while taken (among the
    // items read so far; the server refuses a target that exists).
    suggestTarget(path) {
        const name = baseName(path);
        const dot = name.lastIndexOf('.');
        const stem = dot > 0 ? name.slice(0, dot) : name;
        const extension = dot > 0 ? name.slice(dot) : '';
        const taken = new Set();
        for (const items of this.pages.values()) {
            items.forEach((item) => taken.add(baseName(item.path)));
        }
        let candidate = `${stem} copy${extension}`;
        for (let n = 2; taken.has(candidate); n += 1) {
            candidate = `${stem} copy ${n}${extension}`;
        }
        return joinPath(this.folderText(), candidate);
    }
}
