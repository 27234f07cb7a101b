// @ts-check
// The places panel: Home, then one card per mounted volume with its icon,
// name, capacity bar and badges, and an eject button on a removable one;
// mount and unmount events update it in place (an ejected volume goes with
// its unmount event). An eject the system refuses says why on its card,
// until dismissed.

import { humanSize, volumeTitle } from './format.js';

/**
 * @typedef {object} Volume
 * @property {string} resource
 * @property {string} name
 * @property {string} displayIcon
 * @property {number} capacity
 * @property {number} availableBytes
 * @property {boolean} isReadOnly
 * @property {boolean} isRemovable
 * @property {boolean} isNetwork
 */

export class VolumesPanel {
    /**
     * @param {import('./server.js').Server} server
     * @param {HTMLElement} list
     * @param {(path: string) => void} onOpen
     */
    constructor(server, list, onOpen) {
        this.server = server;
        this.list = list;
        /** @type {Map<string, Volume>} */
        this.volumes = new Map();
        // Resources being ejected, and those ejected but not yet unmounted.
        /** @type {Map<string, 'ejecting'|'ejected'>} */
        this.ejecting = new Map();
        // Why an eject was refused, by resource, until dismissed.
        /** @type {Map<string, string>} */
        this.problems = new Map();
        server.on('volume.mounted', (volume) => this.add(volume));
        server.on('volume.unmounted', (volume) => this.remove(volume));
        list.addEventListener('click', (event) => {
            const button = /** @type {HTMLElement} */ (event.target).closest('button');
            const card = button && button.closest('li');
            const volume = card instanceof HTMLElement ? this.volumes.get(card.dataset.path || '') : undefined;
            if (!button || !volume) {
                return;
            }
            if (button.classList.contains('eject')) {
                this.eject(volume);
            } else if (button.classList.contains('alert-dismiss')) {
                this.problems.delete(volume.resource);
                this.render();
                /** @type {HTMLElement|null} */ (this.list.querySelector(`li[data-path="${CSS.escape(volume.resource)}"] button`))?.focus();
            } else {
                onOpen(volume.resource);
            }
        });
    }

    /** @param {Volume[]} volumes */
    show(volumes) {
        this.volumes.clear();
        for (const volume of volumes) {
            this.volumes.set(volume.resource, volume);
        }
        this.render();
    }

    /** @param {Volume} volume */
    add(volume) {
        this.volumes.set(volume.resource, volume);
        this.render();
    }

    /** @param {Volume} volume */
    remove(volume) {
        this.volumes.delete(volume.resource);
        this.ejecting.delete(volume.resource);
        this.problems.delete(volume.resource);
        this.render();
    }

    /** @param {Volume} volume */
    async eject(volume) {
        this.ejecting.set(volume.resource, 'ejecting');
        this.problems.delete(volume.resource);
        this.render();
        try {
            await this.server.request('POST', '/volumes/eject', { path: volume.resource });
            if (this.volumes.has(volume.resource)) {
                this.ejecting.set(volume.resource, 'ejected');
            }
        } catch (error) {
            this.ejecting.delete(volume.resource);
            this.problems.set(volume.resource, `Cannot eject it: ${error.message}. Close the files and windows `
                + 'that use it, then eject it again.');
        }
        this.render();
    }

    render() {
        const sorted = [...this.volumes.values()].sort((a, b) => a.resource.localeCompare(b.resource));
        const focused = document.activeElement && this.list.contains(document.activeElement)
            ? /** @type {HTMLElement} */ (document.activeElement).closest('li')?.dataset.path : undefined;
        this.list.replaceChildren(...sorted.map((volume) => this.card(volume)));
        if (focused) {
            /** @type {HTMLElement|null} */ (this.list.querySelector(`li[data-path="${CSS.escape(focused)}"] button`))?.focus();
        }
    }

    /** @param {Volume} volume */
    card(volume) {
        const item = document.createElement('li');
        item.className = 'volume';
        item.dataset.path = volume.resource;
        const title = volumeTitle(volume);
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'volume-open';

        const icon = document.createElement('img');
        icon.src = volume.displayIcon;
        icon.alt = '';
        icon.width = 40;
        icon.height = 40;

        const text = document.createElement('span');
        text.className = 'volume-text';
        const name = document.createElement('span');
        name.className = 'volume-name';
        name.textContent = title;
        const where = document.createElement('span');
        where.className = 'volume-path';
        where.textContent = volume.resource;
        text.append(name, where);

        const used = Math.max(0, volume.capacity - volume.availableBytes);
        const share = volume.capacity > 0 ? used / volume.capacity : 0;
        const bar = document.createElement('span');
        bar.className = 'bar' + (share > 0.9 ? ' full' : '');
        const fill = document.createElement('span');
        fill.className = 'fill';
        fill.style.width = `${(share * 100).toFixed(1)}%`;
        bar.append(fill);
        const space = document.createElement('span');
        space.className = 'volume-space';
        space.textContent = volume.capacity > 0
            ? `${humanSize(volume.availableBytes)} free of ${humanSize(volume.capacity)}`
            : 'Size unknown';
        text.append(bar, space);

        const badges = document.createElement('span');
        badges.className = 'badges';
        for (const [flag, label] of /** @type {[boolean, string][]} */ ([[volume.isReadOnly, 'Read-only'],
            [volume.isRemovable, 'Removable'], [volume.isNetwork, 'Network']])) {
            if (flag) {
                const badge = document.createElement('span');
                badge.className = 'badge';
                badge.textContent = label;
                badges.append(badge);
            }
        }
        text.append(badges);
        button.append(icon, text);
        item.append(button);
        if (volume.isRemovable) {
            item.append(this.ejectButton(volume, item, title));
        }
        const problem = this.problems.get(volume.resource);
        if (problem) {
            const alert = document.createElement('div');
            alert.className = 'alert';
            alert.setAttribute('role', 'alert');
            const words = document.createElement('p');
            words.className = 'alert-text';
            words.textContent = problem;
            const dismiss = document.createElement('button');
            dismiss.type = 'button';
            dismiss.className = 'alert-dismiss';
            dismiss.textContent = 'Dismiss';
            alert.append(words, dismiss);
            item.append(alert);
        }
        return item;
    }

    /**
     * @param {Volume} volume
     * @param {HTMLElement} card
     * @param {string} title
     */
    ejectButton(volume, card, title) {
        const state = this.ejecting.get(volume.resource);
        const eject = document.createElement('button');
        eject.type = 'button';
        eject.className = 'eject';
        eject.setAttribute('aria-label', `Eject ${title}`);
        eject.textContent = state === 'ejecting' ? 'Ejecting\u2026' : state === 'ejected' ? 'Ejected' : 'Eject';
        eject.disabled = Boolean(state);
        if (state) {
            card.dataset.state = state;
            card.setAttribute('aria-busy', String(state === 'ejecting'));
        }
        return eject;
    }
}
