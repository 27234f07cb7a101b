// @ts-check
// The Properties dialog: what the server knows of one item (its details),
// in words. A modal dialog: the focus stays in it, Escape or Close ends it
// and the focus goes back where it was.

import { humanSize } from './format.js';
import { encodedPathOf } from './paths.js';

/**
 * @param {number|undefined} seconds
 * @returns {string}
 */
function fullTime(seconds) {
    if (seconds === undefined || seconds === null) {
        return '';
    }
    return new Date(seconds * 1000).toLocaleString([], {
        year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit',
    });
}

/**
 * The lines of the dialog, label and value, for an item's details; what
 * the server did not say is left out.
 * @param {any} details the answer of /files/details
 * @returns {[string, string][]}
 */
export function propertyRows(details) {
    /** @type {[string, string][]} */
    const rows = [];
    const add = (/** @type {string} */ label, /** @type {string} */ value) => {
        if (value) {
            rows.push([label, value]);
        }
    };
    add('Name', details.name);
    const type = details.typeDescription || details.kind || '';
    add('Type', details.mimeType && details.mimeType !== type ? `${type} (${details.mimeType})` : type);
    add('Location', details.path ? details.path.slice(0, details.path.lastIndexOf('/')) || '/' : '');
    add('Link to', details.linkTarget || '');
    if (details.kind === 'folder') {
        add('Contains', details.items === undefined ? '' : `${details.items} ${details.items === 1 ? 'item' : 'items'}`);
    } else if (typeof details.size === 'number') {
        add('Size', details.size < 1000 ? humanSize(details.size)
            : `${humanSize(details.size)} (${details.size.toLocaleString('en')} bytes)`);
    }
    add('Owner', [details.owner, details.group].filter(Boolean).join(', group '));
    if (typeof details.permissions === 'number') {
        add('Permissions', `${details.permissionsText || ''} (${details.permissions.toString(8).padStart(4, '0')})`.trim());
    }
    const access = [details.canRead ? 'read' : '', details.canWrite ? 'change' : ''].filter(Boolean);
    add('You may', access.length ? access.join(' and ') : 'neither read nor change it');
    add('Modified', fullTime(details.modified));
    add('Accessed', fullTime(details.accessed));
    add('Changed', fullTime(details.changed));
    add('Created', fullTime(details.created));
    const fs = details.fileSystem;
    if (fs) {
        add('On', `${fs.mountPoint}${fs.type ? ` (${fs.type}${fs.readOnly ? ', read-only' : ''})` : ''}`);
        add('Free space', fs.spaceUnknown || typeof fs.available !== 'number' ? 'not known (the volume did not answer)'
            : `${humanSize(fs.available)} free of ${humanSize(fs.capacity)}`);
    }
    return rows;
}

export class PropertiesDialog {
    /**
     * @param {{request: (method: string, path: string) => Promise<any>}} server
     * @param {HTMLDialogElement} dialog holding a heading, a <dl> and a Close button
     * @param {(text: string) => void} onError
     */
    constructor(server, dialog, onError) {
        this.server = server;
        this.dialog = dialog;
        this.onError = onError;
        /** @type {HTMLElement|null} */
        this.returnTo = null;
        /** @type {HTMLElement} */ (dialog.querySelector('.dialog-close')).addEventListener('click', () => dialog.close());
        dialog.addEventListener('close', () => {
            if (this.returnTo) {
                this.returnTo.focus({ preventScroll: true });
            }
        });
    }

    /** @param {import('./store.js').Item} item */
    async show(item) {
        const active = document.activeElement;
        this.returnTo = active instanceof HTMLElement && active !== document.body ? active : null;
        let details;
        try {
            details = await this.server.request('GET', `/files/details?path=${encodedPathOf(item)}`);
        } catch (error) {
            this.onError(`Cannot read the properties of ${item.path}: ${error.message}.`);
            return;
        }
        const list = /** @type {HTMLElement} */ (this.dialog.querySelector('dl'));
        list.replaceChildren(...propertyRows(details).flatMap(([label, value]) => {
            const term = document.createElement('dt');
            term.textContent = label;
            const description = document.createElement('dd');
            description.textContent = value;
            return [term, description];
        }));
        /** @type {HTMLElement} */ (this.dialog.querySelector('h2')).textContent = `Properties of ${details.name || item.path}`;
        this.dialog.showModal();
        /** @type {HTMLElement} */ (this.dialog.querySelector('.dialog-close')).focus();
    }
}
