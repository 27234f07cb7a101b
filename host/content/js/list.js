// @ts-check
// The list of the folder's items, drawn from the store: a grid whose rows
// come from the page's <template> and are reused as it scrolls (only the
// rows in view, and a few around them, are in the page), the breadcrumbs,
// and the states of a folder (reading, empty, missing, not allowed, not
// readable). One listener per kind of event serves all rows.
//
// The keyboard: arrows, Page Up/Down, Home and End move (Shift extends the
// selection, Ctrl moves without selecting, Ctrl+Space adds or takes away),
// Ctrl+A selects all, typing letters goes to the next name beginning with
// them, Enter opens, Delete moves to the trash, F2 renames, the Menu key or
// Shift+F10 opens the context menu, Alt+Up and Backspace go up.

import { PAGE_SIZE } from './folder.js';
import { baseName, humanSize, humanTime, isImageName, typeWords } from './format.js';
import { decodePath, encodedPathOf } from './paths.js';
import { extendTo, moveCursor, selectAll, selectOnly, toggle } from './selection.js';
import { ariaSort, nextSort } from './sorting.js';
import { TypeAhead, typeAheadTarget } from './typeahead.js';

/** @typedef {import('./store.js').Item} Item */
/** @typedef {import('./store.js').FolderState} FolderState */
/** @typedef {import('./folder.js').Folder} Folder */

// Rows kept in the page above and below the ones in view.
const OVERSCAN = 20;
const FALLBACK_ROW_HEIGHT = 33;

/**
 * @typedef {object} ListElements
 * @property {HTMLElement} scroller
 * @property {HTMLTableElement} grid
 * @property {HTMLElement} rows the tbody
 * @property {HTMLTemplateElement} template
 * @property {HTMLElement} breadcrumbs
 * @property {HTMLElement} head the header row, its columns' buttons sorting
 * @property {HTMLElement} empty
 * @property {HTMLElement} loading
 * @property {HTMLElement} problem
 * @property {HTMLElement} problemTitle
 * @property {HTMLElement} problemText
 */

/**
 * @typedef {object} ListHandlers
 * @property {(id: string) => void} onCommand a command for the chosen items
 * @property {(where: {x: number, y: number}|HTMLElement, onItems: boolean) => void} onMenu
 * @property {(error: Error) => void} onReadError a page could not be read
 * @property {(item: Item) => Promise<string>} thumbnailUrl the signed link of an image's thumbnail
 */

export class FileList {
    /**
     * @param {Folder} folder
     * @param {ListElements} elements
     * @param {ListHandlers} handlers
     */
    constructor(folder, elements, handlers) {
        this.folder = folder;
        this.elements = elements;
        this.handlers = handlers;
        /** @type {HTMLTableRowElement[]} rows made so far, reused */
        this.pool = [];
        this.top = this.spacer();
        this.bottom = this.spacer();
        this.rowHeight = 0;
        this.renderQueued = false;
        this.typeAhead = new TypeAhead();
        /** @type {string|null} the folder the breadcrumbs show */
        this.crumbsOf = null;
        folder.store.subscribe(() => this.scheduleRender());
        elements.scroller.addEventListener('scroll', () => this.scheduleRender(), { passive: true });
        window.addEventListener('resize', () => this.scheduleRender());
        const { grid } = elements;
        grid.addEventListener('keydown', (event) => this.onKey(event));
        grid.addEventListener('click', (event) => this.onClick(event));
        grid.addEventListener('dblclick', (event) => this.onDoubleClick(event));
        grid.addEventListener('contextmenu', (event) => this.onContextMenu(event));
        elements.head.addEventListener('click', (event) => {
            const button = /** @type {HTMLElement} */ (event.target).closest('button[data-sort]');
            if (button instanceof HTMLElement && button.dataset.sort) {
                folder.setSort(nextSort(this.state.sort, button.dataset.sort));
            }
        });
        elements.breadcrumbs.addEventListener('click', (event) => {
            const crumb = /** @type {HTMLElement} */ (event.target).closest('button');
            if (crumb && crumb.dataset.path) {
                folder.openEncoded(crumb.dataset.path);
            }
        });
    }

    focus() {
        this.elements.grid.focus({ preventScroll: true });
    }

    get state() {
        return this.folder.state;
    }

    scheduleRender() {
        if (!this.renderQueued) {
            this.renderQueued = true;
            window.requestAnimationFrame(() => {
                this.renderQueued = false;
                this.render();
            });
        }
    }

    render() {
        const state = this.state;
        const { grid, empty, loading, problem } = this.elements;
        if (state.folder !== this.crumbsOf) {
            this.renderBreadcrumbs(state.folder);
        }
        const trouble = ['missing', 'denied', 'failed'].includes(state.status);
        problem.hidden = !trouble;
        this.elements.scroller.hidden = trouble;
        if (trouble) {
            this.renderProblem(state);
        }
        loading.hidden = state.status !== 'loading';
        grid.setAttribute('aria-busy', String(state.status === 'loading'));
        empty.hidden = !(state.status === 'ready' && state.total === 0);
        empty.textContent = state.filter ? `No name here contains \u201c${state.filter}\u201d.` : 'This folder is empty.';
        for (const header of this.elements.head.querySelectorAll('th[data-sort]')) {
            header.setAttribute('aria-sort', ariaSort(state.sort, /** @type {HTMLElement} */ (header).dataset.sort || ''));
        }
        grid.setAttribute('aria-rowcount', String(state.total + 1));
        this.renderRows(state);
    }

    /** @param {FolderState} state */
    renderRows(state) {
        const { start, end } = this.visibleRange(state.total);
        const height = this.rowHeight || FALLBACK_ROW_HEIGHT;
        const count = end - start;
        while (this.pool.length < count) {
            const row = /** @type {HTMLTableRowElement} */ (
                /** @type {Element} */ (this.elements.template.content.firstElementChild).cloneNode(true));
            row.id = `file-row-${this.pool.length}`;
            this.pool.push(row);
        }
        const { rows } = this.elements;
        this.top.style.height = `${start * height}px`;
        this.bottom.style.height = `${(state.total - end) * height}px`;
        if (rows.firstChild !== this.top) {
            rows.prepend(this.top);
        }
        let activeRow = null;
        for (let slot = 0; slot < count; slot += 1) {
            const row = this.pool[slot];
            const index = start + slot;
            this.fill(row, index, state);
            if (index === state.selection.cursor) {
                activeRow = row;
            }
            // In order, after the top spacer: appended only when not there yet.
            if (row.parentNode !== rows) {
                rows.insertBefore(row, this.bottom.parentNode === rows ? this.bottom : null);
            }
        }
        for (let slot = count; slot < this.pool.length && this.pool[slot].parentNode; slot += 1) {
            this.pool[slot].remove();
        }
        if (this.bottom.parentNode !== rows || rows.lastChild !== this.bottom) {
            rows.append(this.bottom);
        }
        if (activeRow) {
            this.elements.grid.setAttribute('aria-activedescendant', activeRow.id);
        } else {
            this.elements.grid.removeAttribute('aria-activedescendant');
        }
        if (!this.rowHeight && count > 0) {
            const measured = this.pool[0].getBoundingClientRect().height;
            if (measured > 0) {
                this.rowHeight = measured;
                this.scheduleRender();
            }
        }
    }

    /**
     * The desktop's thumbnail of an image beside its name, when the server
     * has one; nothing otherwise (a thumbnail that is not there is no fault).
     * @param {HTMLTableRowElement} row
     * @param {Item|undefined} item
     */
    showThumbnail(row, item) {
        const image = /** @type {HTMLImageElement} */ (row.querySelector('img.thumb'));
        image.hidden = true;
        image.removeAttribute('src');
        if (!item || item.isDirectory || !isImageName(item.path)) {
            return;
        }
        image.onload = () => {
            image.hidden = false;
        };
        image.onerror = () => {
            image.hidden = true;
        };
        this.handlers.thumbnailUrl(item).then((url) => {
            if (/** @type {any} */ (row).qvItem === item) {
                image.src = url;
            }
        }, () => {});
    }

    /**
     * Shows the item at index in a row; text is set only when the item changed.
     * @param {HTMLTableRowElement} row
     * @param {number} index
     * @param {FolderState} state
     */
    fill(row, index, state) {
        const item = this.folder.item(index);
        const { selection } = state;
        row.setAttribute('aria-rowindex', String(index + 2));
        row.dataset.index = String(index);
        const shown = /** @type {Item|undefined} */ (/** @type {any} */ (row).qvItem);
        if (item !== shown) {
            /** @type {any} */ (row).qvItem = item;
            const [name, size, time, type] = row.cells;
            const label = /** @type {HTMLElement} */ (name.querySelector('.item-name'));
            const meta = /** @type {HTMLElement} */ (name.querySelector('.item-meta'));
            if (item) {
                row.dataset.path = item.path;
                row.className = item.isDirectory ? 'folder' : 'file';
                row.classList.toggle('hidden-item', Boolean(item.isHidden));
                label.textContent = baseName(item.path);
                /** @type {HTMLElement} */ (row.querySelector('.more')).setAttribute('aria-label',
                    `Actions for ${label.textContent}`);
                size.textContent = item.isDirectory ? '\u2014' : humanSize(item.filesize);
                time.textContent = humanTime(item.modtime || 0);
                type.textContent = typeWords(item);
                this.showThumbnail(row, item);
                meta.textContent = item.isDirectory ? `Folder, ${time.textContent}`
                    : `${size.textContent}, ${time.textContent}`;
            } else {
                delete row.dataset.path;
                row.className = 'loading';
                label.textContent = 'Reading\u2026';
                size.textContent = '';
                time.textContent = '';
                type.textContent = '';
                meta.textContent = '';
                this.showThumbnail(row, undefined);
            }
        }
        if (!item) {
            this.folder.loadPage(Math.floor(index / PAGE_SIZE), this.handlers.onReadError);
        }
        const selected = Boolean(item && selection.paths.has(encodedPathOf(item)));
        row.setAttribute('aria-selected', String(selected));
        row.classList.toggle('selected', selected);
        row.classList.toggle('cursor', index === selection.cursor);
    }

    /** @returns {HTMLTableRowElement} */
    spacer() {
        const row = document.createElement('tr');
        row.className = 'spacer';
        row.setAttribute('aria-hidden', 'true');
        return row;
    }

    /**
     * The range of rows to put in the page: those in view and some around.
     * @param {number} total
     */
    visibleRange(total) {
        const { scroller, rows } = this.elements;
        const height = this.rowHeight || FALLBACK_ROW_HEIGHT;
        const top = rows.offsetTop;
        const first = Math.floor(Math.max(0, scroller.scrollTop - top) / height);
        const inView = Math.ceil(scroller.clientHeight / height) + 1;
        return {
            start: Math.min(total, Math.max(0, first - OVERSCAN)),
            end: Math.min(total, first + inView + OVERSCAN),
        };
    }

    /** @param {string|null} folder */
    renderBreadcrumbs(folder) {
        this.crumbsOf = folder;
        if (folder === null) {
            return;
        }
        const crumbs = [this.crumb('/', 'Computer')];
        let path = '';
        for (const part of folder === '/' ? [] : folder.split('/').slice(1)) {
            path += `/${part}`;
            crumbs.push(this.crumb(path, decodePath(part)));
        }
        crumbs[crumbs.length - 1].setAttribute('aria-current', 'page');
        this.elements.breadcrumbs.replaceChildren(...crumbs);
    }

    /**
     * @param {string} path encoded
     * @param {string} label
     */
    crumb(path, label) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'crumb';
        button.dataset.path = path;
        button.textContent = label;
        return button;
    }

    /** @param {FolderState} state */
    renderProblem(state) {
        const where = `\u201c${decodePath(state.folder || '/')}\u201d`;
        const words = {
            missing: ['This folder is not here',
                `${where} does not exist: it may have been moved, renamed or deleted, or its disk is not connected.`],
            denied: ['You may not open this folder',
                `${where} belongs to someone who does not let you in. Ask them for access, or go elsewhere.`],
            failed: ['This folder could not be read', `${where}: ${state.problem}. Try again in a moment.`],
        };
        const [title, text] = words[/** @type {'missing'|'denied'|'failed'} */ (state.status)];
        this.elements.problem.dataset.kind = state.status;
        this.elements.problemTitle.textContent = title;
        this.elements.problemText.textContent = text;
    }

    // The selected row's item moves into view.
    /** @param {number} index */
    scrollTo(index) {
        const { scroller, rows } = this.elements;
        const height = this.rowHeight || FALLBACK_ROW_HEIGHT;
        // The heading stays in view above the rows.
        const header = rows.offsetTop;
        const top = index * height;
        if (top < scroller.scrollTop) {
            scroller.scrollTop = top;
        } else if (top + height > scroller.scrollTop + scroller.clientHeight - header) {
            scroller.scrollTop = top + height - scroller.clientHeight + header;
        }
    }

    /**
     * Moves the cursor to index: selecting only it, extending the selection
     * (extend) or leaving the selection (keep).
     * @param {number} index
     * @param {{extend?: boolean, keep?: boolean}} how
     */
    moveTo(index, how) {
        const { total, selection } = this.state;
        if (total === 0) {
            return;
        }
        const to = Math.max(0, Math.min(index, total - 1));
        const path = this.folder.pathAt(to) || null;
        const pathAt = (/** @type {number} */ at) => this.folder.pathAt(at);
        this.folder.setSelection(how.extend ? extendTo(selection, to, pathAt)
            : how.keep ? moveCursor(selection, to, path) : selectOnly(to, path));
        this.scrollTo(to);
    }

    /** @param {KeyboardEvent} event */
    onKey(event) {
        if (event.target !== this.elements.grid) {
            return;
        }
        const { selection, total } = this.state;
        const control = event.ctrlKey || event.metaKey;
        const perPage = Math.max(1, Math.floor(this.elements.scroller.clientHeight
            / (this.rowHeight || FALLBACK_ROW_HEIGHT)) - 1);
        const cursor = selection.cursor;
        /** @type {Record<string, number>} */
        const moves = {
            ArrowDown: cursor + 1,
            ArrowUp: Math.max(0, cursor - 1),
            PageDown: cursor + perPage,
            PageUp: Math.max(0, cursor - perPage),
            Home: 0,
            End: total - 1,
        };
        if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
            event.preventDefault();
            this.menuAtCursor();
        } else if ((event.key === 'ArrowUp' && event.altKey) || event.key === 'Backspace') {
            event.preventDefault();
            this.folder.openParent();
        } else if (event.key in moves && !event.altKey) {
            event.preventDefault();
            this.moveTo(moves[event.key], { extend: event.shiftKey, keep: control && !event.shiftKey });
        } else if (control && event.key.toLowerCase() === 'a') {
            event.preventDefault();
            this.selectAll();
        } else if (event.key === ' ' && cursor >= 0) {
            event.preventDefault();
            const path = this.folder.pathAt(cursor);
            if (path) {
                this.folder.setSelection(control ? toggle(selection, cursor, path) : selectOnly(cursor, path));
            }
        } else if (event.key === 'Escape' && selection.paths.size > 0) {
            event.preventDefault();
            this.folder.setSelection(moveCursor({ ...selection, paths: new Set() }, cursor, selection.cursorPath));
        } else if (event.key === 'Enter' || event.key === 'Delete' || event.key === 'F2') {
            event.preventDefault();
            const open = event.altKey ? 'properties' : 'open';
            this.handlers.onCommand({ Enter: open, Delete: 'trash', F2: 'rename' }[event.key]);
        } else if (event.key.length === 1 && !control && !event.altKey && event.key !== ' ') {
            event.preventDefault();
            const typed = this.typeAhead.add(event.key, event.timeStamp);
            const found = typeAheadTarget((at) => this.folder.nameAt(at), total, cursor, typed);
            if (found >= 0) {
                this.moveTo(found, {});
            }
        }
    }

    async selectAll() {
        const paths = await this.folder.loadAll();
        if (paths) {
            this.folder.setSelection(selectAll(this.state.selection, paths));
        }
    }

    // The context menu under the row the keyboard is on (or the list's top).
    menuAtCursor() {
        const { cursor } = this.state.selection;
        const row = this.pool.find((candidate) => candidate.dataset.index === String(cursor) && candidate.parentNode);
        const onItems = this.state.selection.paths.size > 0;
        this.handlers.onMenu(row ? /** @type {HTMLElement} */ (row.cells[0]) : this.elements.grid, onItems);
    }

    /**
     * The row of an event and its index; null off the rows.
     * @param {Event} event
     */
    rowOf(event) {
        const row = /** @type {HTMLElement} */ (event.target).closest('tr[data-path]');
        return row instanceof HTMLTableRowElement ? { row, index: Number(row.dataset.index) } : null;
    }

    /** @param {MouseEvent} event */
    onClick(event) {
        const hit = this.rowOf(event);
        if (!hit) {
            return;
        }
        const { selection } = this.state;
        const path = /** @type {string} */ (this.folder.pathAt(hit.index));
        const target = /** @type {HTMLElement} */ (event.target);
        const control = event.ctrlKey || event.metaKey;
        if (target.closest('.more')) {
            // The menu acts on the selection when the row is in it, else on the row.
            if (!selection.paths.has(path)) {
                this.folder.setSelection(selectOnly(hit.index, path));
            }
            this.handlers.onMenu(/** @type {HTMLElement} */ (target.closest('.more')), true);
            return;
        }
        if (target.closest('.item-name') && hit.row.classList.contains('folder') && !control && !event.shiftKey) {
            this.folder.openEncoded(path);
            return;
        }
        this.folder.setSelection(event.shiftKey
            ? extendTo(selection, hit.index, (at) => this.folder.pathAt(at))
            : control ? toggle(selection, hit.index, path) : selectOnly(hit.index, path));
        this.focus();
    }

    /** @param {MouseEvent} event */
    onDoubleClick(event) {
        const hit = this.rowOf(event);
        if (hit && !/** @type {HTMLElement} */ (event.target).closest('.more')) {
            const path = /** @type {string} */ (this.folder.pathAt(hit.index));
            this.folder.setSelection(selectOnly(hit.index, path));
            this.handlers.onCommand('open');
        }
    }

    /** @param {MouseEvent} event */
    onContextMenu(event) {
        event.preventDefault();
        const hit = this.rowOf(event);
        if (hit) {
            const path = /** @type {string} */ (this.folder.pathAt(hit.index));
            if (!this.state.selection.paths.has(path)) {
                this.folder.setSelection(selectOnly(hit.index, path));
            }
        }
        this.handlers.onMenu({ x: event.clientX, y: event.clientY }, Boolean(hit));
    }
}
