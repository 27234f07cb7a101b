// @ts-check
// What can be done to the chosen items, in the order the row menu and the
// context menu list them. A command names why it cannot be done for these
// items (an empty reason: it can); new commands are one more entry here and
// one more case where the page runs them (app.js).

/** @typedef {import('./store.js').Item} Item */

/**
 * @typedef {object} Command
 * @property {string} id
 * @property {string} label
 * @property {string} [keys] the key that does it in the list
 * @property {(items: Item[]) => string} refusal why not, or ''
 */

/** @param {Item[]} items */
const one = (items) => (items.length === 1 ? '' : 'one item at a time');

/** @param {Item[]} items */
const some = (items) => (items.length > 0 ? '' : 'nothing is selected');

/** @param {Item[]} items */
const files = (items) => (items.some((item) => item.isDirectory) ? 'files only, not folders' : '');

/** @type {Command[]} */
export const ITEM_COMMANDS = [
    { id: 'open', label: 'Open', keys: 'Enter', refusal: one },
    { id: 'reveal', label: 'Show in file manager', refusal: one },
    { id: 'rename', label: 'Rename\u2026', keys: 'F2', refusal: one },
    { id: 'copy-to', label: 'Copy to\u2026', refusal: some },
    { id: 'move-to', label: 'Move to\u2026', refusal: some },
    {
        id: 'copy',
        label: 'Copy as\u2026',
        refusal: (items) => one(items) || files(items),
    },
    { id: 'download', label: 'Download', refusal: (items) => one(items) || files(items) },
    { id: 'properties', label: 'Properties', keys: 'Alt+Enter', refusal: one },
    {
        id: 'trash',
        label: 'Move to trash',
        keys: 'Delete',
        refusal: (items) => (items.length > 0 ? '' : 'nothing is selected'),
    },
];

// What the menu offers where no item is under the pointer.
/** @type {Command[]} */
export const FOLDER_COMMANDS = [
    { id: 'new-folder', label: 'New folder\u2026', refusal: () => '' },
    { id: 'select-all', label: 'Select all', keys: 'Ctrl+A', refusal: () => '' },
];

/**
 * @typedef {object} MenuEntry
 * @property {string} id
 * @property {string} label
 * @property {string} keys
 * @property {string} refusal
 */

/**
 * The entries of a menu for the items chosen.
 * @param {Command[]} commands
 * @param {Item[]} items
 * @returns {MenuEntry[]}
 */
export function menuEntries(commands, items) {
    return commands.map((command) => ({
        id: command.id,
        label: command.label,
        keys: command.keys || '',
        refusal: command.refusal(items),
    }));
}
