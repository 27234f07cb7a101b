// The live folder against a server of the test's own: what is watched and
// when the folder is read again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Folder } from '../../host/content/js/folder.js';
import { Store, initialFolderState } from '../../host/content/js/store.js';
import { FolderWatch } from '../../host/content/js/watch.js';

function fakeServer(folders) {
    const handlers = {};
    const server = {
        clientId: 7,
        posts: [],
        listings: 0,
        async request(method, path, body) {
            if (method === 'POST') {
                server.posts.push([path, body.path, body.websocketId]);
                return { path: body.path };
            }
            server.listings += 1;
            const query = new URLSearchParams(path.slice(path.indexOf('?') + 1));
            const names = folders[query.get('path')];
            await new Promise((resolve) => setTimeout(resolve, 5));
            return { total: names.length, start: 0, items: names.map((name) => ({ path: `${query.get('path')}/${name}` })) };
        },
        on(name, handler) {
            handlers[name] = handler;
        },
        emit(name, payload) {
            handlers[name](payload);
        },
    };
    return server;
}

test('the folder shown is watched, the one left unwatched, with the client id', async () => {
    const server = fakeServer({ '/a': ['x'], '/b': ['y'] });
    const folder = new Folder(server, new Store(initialFolderState()));
    new FolderWatch(server, folder, () => {});
    await folder.openEncoded('/a');
    await folder.openEncoded('/b');
    await folder.reload();
    assert.deepEqual(server.posts, [
        ['/files/watch', '/a', 7], ['/files/watch', '/b', 7], ['/files/unwatch', '/a', 7]]);
});

test('a burst of changes reads the folder at most twice; changes elsewhere not at all', async () => {
    const names = ['x'];
    const server = fakeServer({ '/a': names });
    const folder = new Folder(server, new Store(initialFolderState()));
    const watch = new FolderWatch(server, folder, () => {});
    await folder.openEncoded('/a');
    const before = server.listings;
    server.emit('files.changed', { path: '/elsewhere', changes: [] });
    names.push('new');
    for (let n = 0; n < 5; n += 1) {
        server.emit('files.changed', { path: '/a', changes: [{ change: 'created', name: 'new' }] });
    }
    while (watch.reloading) {
        await new Promise((resolve) => setTimeout(resolve, 5));
    }
    assert.equal(server.listings - before, 2);
    assert.equal(folder.state.total, 2);
});

test('a watch that ends tells the page once, for the folder shown only', async () => {
    const server = fakeServer({ '/a': ['x'] });
    const folder = new Folder(server, new Store(initialFolderState()));
    const ended = [];
    new FolderWatch(server, folder, (reason) => ended.push(reason));
    await folder.openEncoded('/a');
    server.emit('files.watch.ended', { path: '/other', reason: 'removed' });
    server.emit('files.watch.ended', { path: '/a', reason: 'unmounted' });
    server.emit('files.watch.ended', { path: '/a', reason: 'unmounted' });
    assert.deepEqual(ended, ['unmounted']);
});

test('a reload overtaken by a newer one ends with it, and its item to select is handed on', async () => {
    const names = ['a', 'b'];
    const server = fakeServer({ '/f': names });
    const folder = new Folder(server, new Store(initialFolderState()));
    await folder.openEncoded('/f');
    names.push('c');
    const action = folder.reload('/f/c');
    const change = folder.reload();
    await action;
    assert.equal(folder.state.total, 3, 'the overtaken reload ended before the newest did');
    await change;
    assert.deepEqual([...folder.state.selection.paths], ['/f/c']);
});
