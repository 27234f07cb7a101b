// @ts-check
// Typing letters in the list selects the next item whose name begins with
// them: letters typed within a second make one prefix.

export class TypeAhead {
    /** @param {number} [pause] ms after which typing starts a new prefix */
    constructor(pause = 1000) {
        this.pause = pause;
        this.typed = '';
        this.last = -Infinity;
    }

    /**
     * The prefix with the letter typed at now (ms).
     * @param {string} letter
     * @param {number} now
     * @returns {string}
     */
    add(letter, now) {
        this.typed = now - this.last > this.pause ? letter : this.typed + letter;
        this.last = now;
        return this.typed;
    }
}

/**
 * The index of the first name from start on (wrapping around) that begins
 * with prefix, case ignored; -1 when none does. nameAt answers undefined for
 * an item not read yet, which is passed over.
 * @param {(index: number) => string|undefined} nameAt
 * @param {number} count
 * @param {number} start
 * @param {string} prefix
 * @returns {number}
 */
export function findByPrefix(nameAt, count, start, prefix) {
    const wanted = prefix.toLocaleLowerCase();
    for (let step = 0; step < count; step += 1) {
        const index = (Math.max(0, start) + step) % count;
        const name = nameAt(index);
        if (name !== undefined && name.toLocaleLowerCase().startsWith(wanted)) {
            return index;
        }
    }
    return -1;
}

/**
 * The item typing selects: a first letter (or the same letter again, "aaa")
 * goes on to the next name beginning with it; more letters keep the item
 * the cursor is on while it still matches.
 * @param {(index: number) => string|undefined} nameAt
 * @param {number} count
 * @param {number} cursor
 * @param {string} typed
 * @returns {number} -1 when no name matches
 */
export function typeAheadTarget(nameAt, count, cursor, typed) {
    const repeated = [...typed].every((letter) => letter === typed[0]);
    const prefix = repeated ? typed[0] : typed;
    return findByPrefix(nameAt, count, repeated ? cursor + 1 : Math.max(0, cursor), prefix);
}
