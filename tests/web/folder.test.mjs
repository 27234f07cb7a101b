// The folder controller against a server of the test's own: what the store
// holds after each answer.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Folder, PAGE_SIZE } from '../../host/content/js/folder.js';
import { selectOnly } from '../../host/content/js/selection.js';
import { Store, initialFolderState } from '../../host/content/js/store.js';

// A server whose folders are lists of names; requests are recorded.
function fakeServer(folders) {
    const requests = [];
    return {
        requests,
        async request(method, path) {
            requests.push(path);
            const query = new URLSearchParams(path.slice(path.indexOf('?') + 1));
            const names = folders[query.get('path')];
            if (names instanceof Error) {
                throw names;
            }
            const start = Number(query.get('start'));
            const items = names.slice(start, start + Number(query.get('count')))
                .map((name) => ({ path: `${query.get('path')}/${name}`, isDirectory: false }));
            return { total: names.length, start, items };
        },
    };
}

const refusal = (status) => Object.assign(new Error(`status ${status}`), { status });
const many = Array.from({ length: 1000 }, (_, index) => String(index).padStart(4, '0'));

test('a folder that cannot be read is missing, not allowed or failed, and shows no items', async () => {
    const cases = [[refusal(404), 'missing'], [refusal(403), 'denied'], [refusal(500), 'failed']];
    for (const [error, status] of cases) {
        const store = new Store(initialFolderState());
        const folder = new Folder(fakeServer({ '/a': ['x'], '/gone': error }), store);
        await folder.openEncoded('/a');
        await folder.openEncoded('/gone');
        assert.equal(store.get().status, status);
        assert.equal(store.get().folder, '/gone');
        assert.equal(store.get().total, 0);
        assert.equal(folder.item(0), undefined);
    }
});

test('a reload keeps the chosen items that are still there, wherever they are now', async () => {
    const names = ['a', 'b', 'c', 'd'];
    const store = new Store(initialFolderState());
    const folder = new Folder(fakeServer({ '/f': names }), store);
    await folder.openEncoded('/f');
    folder.setSelection({ ...selectOnly(2, '/f/c'), paths: new Set(['/f/b', '/f/c']) });
    names.splice(0, 2, 'a0', 'a1', 'a2');
    await folder.reload();
    assert.deepEqual([...store.get().selection.paths], ['/f/c']);
    assert.equal(store.get().selection.cursor, 3);
    assert.deepEqual(folder.selectedItems().map((item) => item.path), ['/f/c']);
});

test('an answer for a folder left meanwhile is dropped', async () => {
    const store = new Store(initialFolderState());
    const folder = new Folder(fakeServer({ '/slow': ['s'], '/fast': ['f'] }), store);
    const slow = folder.openEncoded('/slow');
    await folder.openEncoded('/fast');
    await slow;
    assert.equal(store.get().folder, '/fast');
    assert.equal(folder.item(0).path, '/fast/f');
});

test('pages are read as needed, once each; Select all reads the rest in large pages', async () => {
    const server = fakeServer({ '/m': many });
    const store = new Store(initialFolderState());
    const folder = new Folder(server, store);
    await folder.openEncoded('/m');
    assert.equal(store.get().total, 1000);
    assert.equal(folder.item(PAGE_SIZE), undefined);
    await Promise.all([folder.loadPage(1, assert.fail), folder.loadPage(1, assert.fail)]);
    assert.equal(folder.nameAt(PAGE_SIZE), '0200');
    assert.equal(server.requests.length, 2);
    const paths = await folder.loadAll();
    assert.equal(paths.length, 1000);
    assert.equal(paths[999], '/m/0999');
    assert.equal(server.requests.length, 3, 'one large page for the rest');
});

test('suggested copy names are numbered past the names taken', async () => {
    const store = new Store(initialFolderState());
    const folder = new Folder(fakeServer({ '/d': ['r.txt', 'r copy.txt', 'r copy 2.txt'] }), store);
    await folder.openEncoded('/d');
    assert.equal(folder.suggestTarget('/d/r.txt'), '/d/r copy 3.txt');
});
