// @ts-check
// The order and the filter the listing is asked for, as the header, the
// phone's sort menu and the folder's requests need them.

/** @typedef {{key: string, descending: boolean}} Sort */

// The orders the server keeps, in the header's order.
export const SORT_KEYS = ['name', 'size', 'modified', 'type'];

/**
 * The order after the header of key is chosen: another column sorts up,
 * the same one again turns around.
 * @param {Sort} sort
 * @param {string} key
 * @returns {Sort}
 */
export function nextSort(sort, key) {
    return { key, descending: sort.key === key ? !sort.descending : false };
}

/**
 * What aria-sort says on the header of key.
 * @param {Sort} sort
 * @param {string} key
 * @returns {'ascending'|'descending'|'none'}
 */
export function ariaSort(sort, key) {
    if (sort.key !== key) {
        return 'none';
    }
    return sort.descending ? 'descending' : 'ascending';
}

/**
 * The listing's query for an order and a filter ("" when they are the
 * server's defaults), each piece beginning with "&".
 * @param {Sort} sort
 * @param {string} filter
 * @returns {string}
 */
export function listingQuery(sort, filter) {
    let query = '';
    if (sort.key !== 'name' || sort.descending) {
        query += `&sort=${sort.key}&order=${sort.descending ? 'desc' : 'asc'}`;
    }
    if (filter) {
        query += `&filter=${encodeURIComponent(filter)}`;
    }
    return query;
}
