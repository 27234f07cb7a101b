// Search under a folder: the words of its end.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { searchDoneWords } from '../../host/content/js/search.js';

test('the end of a search says how many were found and why it stopped', () => {
    const cases = [
        [{ result: 'complete', count: 1 }, '1 item found.'],
        [{ result: 'complete', count: 3, skipped: 1 }, '3 items found; 1 folder could not be read.'],
        [{ result: 'cancelled', count: 0 }, '0 items found before it was cancelled.'],
        [{ result: 'limit', count: 1000 }, '1000 items found (the first ones only: make the text longer to find fewer).'],
        [{ result: 'failed', count: 2, skipped: 2 }, '2 items found before the search failed; 2 folders could not be read.'],
    ];
    for (const [done, words] of cases) {
        assert.equal(searchDoneWords(done), words);
    }
});
