// Copy to… and Move to…: the words of the question and of the end.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { transferWords } from '../../host/content/js/jobs.js';
import { conflictQuestion, folderAbove } from '../../host/content/js/transfer.js';

test('the question names the item, where it is already and where the new one comes from', () => {
    assert.equal(conflictQuestion({ path: '/home/u/src/a.txt', target: '/home/u/dest/a.txt' }),
        'An item named \u201ca.txt\u201d is in /home/u/dest already. Replace it with the one from /home/u/src, '
        + 'keep both, or skip this one?');
    assert.match(conflictQuestion({ path: '/a', target: '/b/a' }), /in \/b already.*from \/,/);
});

test('the folder above', () => {
    assert.deepEqual(['/', '/a', '/a/b', '/a/b/c d'].map(folderAbove), ['/', '/', '/a', '/a/b']);
});

test('a finished transfer says what was replaced (in the trash), skipped and not done', () => {
    assert.equal(transferWords({ items: 2, replaced: [], skipped: [], failed: [] }), '');
    assert.equal(transferWords({ replaced: [{ path: '/d/a', trashRecord: 'a.trashinfo' }], skipped: [{}, {}] }),
        ': 1 replaced (the one there went to the trash), 2 skipped');
    assert.equal(transferWords({ failed: [{ path: '/s/x', error: 'No room' }] }), ': not done: x (No room)');
});
