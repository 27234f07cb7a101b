// @ts-check
// A menu of commands: the row menu (the "⋯" button of a row) and the
// context menu (right click, the Menu key, Shift+F10). Arrows move in it,
// Enter or a click runs an entry, Escape or a click elsewhere closes it;
// the focus goes back to where the menu was opened from. On a phone it is a
// sheet at the bottom of the screen.

/** @typedef {import('./commands.js').MenuEntry} MenuEntry */

export class Menu {
    /**
     * @param {HTMLElement} element the role="menu" element
     * @param {(id: string) => void} onChoose
     */
    constructor(element, onChoose) {
        this.element = element;
        this.onChoose = onChoose;
        /** @type {HTMLElement|null} */
        this.opener = null;
        element.addEventListener('click', (event) => {
            const entry = /** @type {HTMLElement} */ (event.target).closest('[role="menuitem"]');
            if (entry instanceof HTMLElement) {
                this.choose(entry);
            }
        });
        element.addEventListener('keydown', (event) => this.onKey(event));
        document.addEventListener('pointerdown', (event) => {
            if (!element.hidden && !element.contains(/** @type {Node} */ (event.target))) {
                this.close(false);
            }
        });
        window.addEventListener('resize', () => this.close(false));
    }

    get isOpen() {
        return !this.element.hidden;
    }

    /**
     * Shows the entries at a point of the window (a right click) or under an
     * element (the "⋯" button, the row the keyboard is on).
     * @param {MenuEntry[]} entries
     * @param {{x: number, y: number}|HTMLElement} where
     * @param {HTMLElement} opener what gets the focus back
     * @param {string} label what the menu is for, for screen readers
     */
    open(entries, where, opener, label) {
        this.opener = opener;
        this.element.setAttribute('aria-label', label);
        // What the menu is for, shown on a phone's sheet (screen readers have the label).
        const title = document.createElement('div');
        title.className = 'menu-title';
        title.setAttribute('aria-hidden', 'true');
        title.textContent = label;
        this.element.replaceChildren(title, ...entries.map((entry) => this.entry(entry)));
        this.element.hidden = false;
        let x;
        let y;
        if (where instanceof HTMLElement) {
            const box = where.getBoundingClientRect();
            x = box.right - this.element.offsetWidth;
            y = box.bottom;
        } else {
            ({ x, y } = where);
        }
        const width = this.element.offsetWidth;
        const height = this.element.offsetHeight;
        this.element.style.left = `${Math.max(4, Math.min(x, window.innerWidth - width - 4))}px`;
        this.element.style.top = `${Math.max(4, y + height > window.innerHeight ? y - height : y)}px`;
        const first = this.element.querySelector('[role="menuitem"]:not([aria-disabled="true"])');
        /** @type {HTMLElement} */ (first || this.element.querySelector('[role="menuitem"]')).focus();
    }

    /** @param {MenuEntry} entry */
    entry(entry) {
        const item = document.createElement('button');
        item.type = 'button';
        item.setAttribute('role', 'menuitem');
        item.tabIndex = -1;
        item.dataset.command = entry.id;
        const label = document.createElement('span');
        label.className = 'menu-label';
        label.textContent = entry.label;
        item.append(label);
        if (entry.refusal) {
            item.setAttribute('aria-disabled', 'true');
            const why = document.createElement('span');
            why.className = 'menu-why';
            why.textContent = entry.refusal;
            item.append(why);
        } else if (entry.keys) {
            const keys = document.createElement('kbd');
            keys.textContent = entry.keys;
            item.append(keys);
        }
        return item;
    }

    /** @param {HTMLElement} entry */
    choose(entry) {
        if (entry.getAttribute('aria-disabled') === 'true') {
            return;
        }
        this.close(true);
        this.onChoose(entry.dataset.command || '');
    }

    /** @param {boolean} refocus whether the focus goes back to the opener */
    close(refocus) {
        if (this.element.hidden) {
            return;
        }
        this.element.hidden = true;
        if (refocus && this.opener) {
            this.opener.focus({ preventScroll: true });
        }
    }

    /** @param {KeyboardEvent} event */
    onKey(event) {
        const entries = /** @type {HTMLElement[]} */ ([...this.element.querySelectorAll('[role="menuitem"]')]);
        const at = entries.indexOf(/** @type {HTMLElement} */ (document.activeElement));
        const moves = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: entries.length - 1 };
        if (event.key in moves) {
            event.preventDefault();
            const to = (moves[/** @type {keyof moves} */ (event.key)] + entries.length) % entries.length;
            entries[to].focus();
        } else if (event.key === 'Escape' || event.key === 'Tab') {
            event.preventDefault();
            this.close(true);
        } else if ((event.key === 'Enter' || event.key === ' ') && at >= 0) {
            event.preventDefault();
            this.choose(entries[at]);
        }
    }
}
