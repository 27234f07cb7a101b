// @ts-check
// What a click, a key or a menu does to the selection. Each function takes
// a selection and answers a new one; an item is known by its encoded path,
// so a selection never moves to another item when the list changes.

/** @typedef {import('./store.js').Selection} Selection */

/**
 * Only the item at index.
 * @param {number} index
 * @param {string|null} path null while its page is not read
 * @returns {Selection}
 */
export function selectOnly(index, path) {
    return { paths: new Set(path ? [path] : []), cursor: index, cursorPath: path, anchor: index };
}

/**
 * The item at index added or taken away (Ctrl+click, Ctrl+Space).
 * @param {Selection} selection
 * @param {number} index
 * @param {string} path
 * @returns {Selection}
 */
export function toggle(selection, index, path) {
    const paths = new Set(selection.paths);
    if (paths.has(path)) {
        paths.delete(path);
    } else {
        paths.add(path);
    }
    return { paths, cursor: index, cursorPath: path, anchor: index };
}

/**
 * The items from the anchor to index (Shift+click, Shift+arrows); items
 * whose page is not read are left out, as nobody saw them.
 * @param {Selection} selection
 * @param {number} index
 * @param {(index: number) => string|undefined} pathAt
 * @returns {Selection}
 */
export function extendTo(selection, index, pathAt) {
    const anchor = selection.anchor >= 0 ? selection.anchor : index;
    const paths = new Set();
    for (let at = Math.min(anchor, index); at <= Math.max(anchor, index); at += 1) {
        const path = pathAt(at);
        if (path) {
            paths.add(path);
        }
    }
    return { paths, cursor: index, cursorPath: pathAt(index) || null, anchor };
}

/**
 * The keyboard's place moved without changing what is chosen (Ctrl+arrows).
 * @param {Selection} selection
 * @param {number} index
 * @param {string|null} path
 * @returns {Selection}
 */
export function moveCursor(selection, index, path) {
    return { ...selection, cursor: index, cursorPath: path };
}

/**
 * Every item of a list.
 * @param {Selection} selection
 * @param {string[]} paths
 * @returns {Selection}
 */
export function selectAll(selection, paths) {
    return { ...selection, paths: new Set(paths) };
}

/**
 * The selection after the list was read again: only the chosen items that
 * are still listed stay, and the cursor goes where its item is now (or
 * nowhere).
 * @param {Selection} selection
 * @param {(path: string) => number} indexOf -1 for an item not listed
 * @returns {Selection}
 */
export function keepListed(selection, indexOf) {
    const paths = new Set([...selection.paths].filter((path) => indexOf(path) >= 0));
    const cursor = selection.cursorPath ? indexOf(selection.cursorPath) : -1;
    return {
        paths,
        cursor,
        cursorPath: cursor >= 0 ? selection.cursorPath : null,
        anchor: cursor,
    };
}
