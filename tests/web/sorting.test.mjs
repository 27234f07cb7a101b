// The listing's order and filter as the page asks for them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ariaSort, listingQuery, nextSort } from '../../host/content/js/sorting.js';

test('a header chosen again turns the order around; another column starts ascending', () => {
    const cases = [
        [{ key: 'name', descending: false }, 'name', { key: 'name', descending: true }],
        [{ key: 'name', descending: true }, 'name', { key: 'name', descending: false }],
        [{ key: 'name', descending: true }, 'size', { key: 'size', descending: false }],
        [{ key: 'size', descending: false }, 'modified', { key: 'modified', descending: false }],
    ];
    for (const [sort, key, wanted] of cases) {
        assert.deepEqual(nextSort(sort, key), wanted, `${JSON.stringify(sort)} then ${key}`);
    }
});

test('aria-sort names the sorted column only', () => {
    const sort = { key: 'size', descending: true };
    assert.deepEqual(['name', 'size', 'type'].map((key) => ariaSort(sort, key)), ['none', 'descending', 'none']);
    assert.equal(ariaSort({ key: 'type', descending: false }, 'type'), 'ascending');
});

test('the listing query leaves the defaults out and encodes the filter', () => {
    const cases = [
        [{ key: 'name', descending: false }, '', ''],
        [{ key: 'name', descending: true }, '', '&sort=name&order=desc'],
        [{ key: 'modified', descending: false }, '', '&sort=modified&order=asc'],
        [{ key: 'name', descending: false }, 'a&b c/é', '&filter=a%26b%20c%2F%C3%A9'],
        [{ key: 'size', descending: true }, '#1', '&sort=size&order=desc&filter=%231'],
    ];
    for (const [sort, filter, wanted] of cases) {
        assert.equal(listingQuery(sort, filter), wanted);
    }
});
