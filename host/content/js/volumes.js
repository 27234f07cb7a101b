// The volumes panel: one card per mounted volume with its icon, capacity bar
// and badges, and an eject button on a removable one; mount and unmount
// events update it in place (an ejected volume goes with its unmount event).

import { humanSize } from './format.js';

export class VolumesPanel {
    constructor(server, list, onOpen, onError) {
        this.server = server;
        this.list = list;
        this.onOpen = onOpen;
        this.onError = onError;
        this.volumes = new Map();
        // Resources being ejected, and those ejected but not yet unmounted.
        this.ejecting = new Map();
        server.on('volume.mounted', (volume) => this.add(volume));
        server.on('volume.unmounted', (volume) => this.remove(volume));
    }

    show(volumes) {
        this.volumes.clear();
        for (const volume of volumes) {
            this.volumes.set(volume.resource, volume);
        }
        this.render();
    }

    add(volume) {
        this.volumes.set(volume.resource, volume);
        this.render();
    }

    remove(volume) {
        this.volumes.delete(volume.resource);
        this.ejecting.delete(volume.resource);
        this.render();
    }

    async eject(volume) {
        this.ejecting.set(volume.resource, 'ejecting');
        this.render();
        try {
            await this.server.request('POST', '/volumes/eject', { path: volume.resource });
            if (this.volumes.has(volume.resource)) {
                this.ejecting.set(volume.resource, 'ejected');
            }
        } catch (error) {
            this.ejecting.delete(volume.resource);
            this.onError(`Cannot eject ${volume.name || volume.resource}: ${error.message}.`);
        }
        this.render();
    }

    render() {
        const sorted = [...this.volumes.values()].sort((a, b) => a.resource.localeCompare(b.resource));
        this.list.replaceChildren(...sorted.map((volume) => this.card(volume)));
    }

    card(volume) {
        const item = document.createElement('li');
        item.className = 'volume';
        item.dataset.path = volume.resource;
        const button = document.createElement('button');
        button.type = 'button';
        button.title = `Browse ${volume.resource}`;
        button.addEventListener('click', () => this.onOpen(volume.resource));

        const icon = document.createElement('img');
        icon.src = volume.displayIcon;
        icon.alt = '';
        icon.width = 48;
        icon.height = 48;

        const text = document.createElement('span');
        text.className = 'volume-text';
        const name = document.createElement('span');
        name.className = 'volume-name';
        name.textContent = volume.name || volume.resource;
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
        for (const [flag, label] of [[volume.isReadOnly, 'Read-only'], [volume.isRemovable, 'Removable'],
            [volume.isNetwork, 'Network']]) {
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
            item.append(this.ejectButton(volume, item));
        }
        return item;
    }

    ejectButton(volume, card) {
        const state = this.ejecting.get(volume.resource);
        const eject = document.createElement('button');
        eject.type = 'button';
        eject.className = 'eject';
        eject.title = `Eject ${volume.name || volume.resource}`;
        eject.textContent = state === 'ejecting' ? 'Ejecting\u2026' : state === 'ejected' ? 'Ejected' : 'Eject';
        eject.disabled = Boolean(state);
        if (state) {
            card.dataset.state = state;
            card.setAttribute('aria-busy', String(state === 'ejecting'));
        }
        eject.addEventListener('click', () => this.eject(volume));
        return eject;
    }
}
