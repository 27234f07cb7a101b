// The web client's modules that touch no page, under node's test runner.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { nameProblem } from '../../host/content/js/actions.js';
import { FOLDER_COMMANDS, ITEM_COMMANDS, menuEntries } from '../../host/content/js/commands.js';
import { findIndex, itemAt, PAGE_SIZE } from '../../host/content/js/folder.js';
import {
    baseName, humanDuration, humanSize, isImageName, progressWords, volumeTitle,
} from '../../host/content/js/format.js';
import { resultWords } from '../../host/content/js/jobs.js';
import { decodePath, encodePath, encodeTyped, encodedPathOf } from '../../host/content/js/paths.js';
import { RateMeter } from '../../host/content/js/rate.js';
import { extendTo, keepListed, moveCursor, selectAll, selectOnly, toggle } from '../../host/content/js/selection.js';
import { Store, initialFolderState, noSelection } from '../../host/content/js/store.js';
import { TypeAhead, findByPrefix, typeAheadTarget } from '../../host/content/js/typeahead.js';

const file = (path, more = {}) => ({ path, isDirectory: false, ...more });

test('the store merges changes and tells each subscriber once, with the state before', () => {
    const store = new Store({ a: 1, b: 2 });
    const seen = [];
    const stop = store.subscribe((state, before) => seen.push([state.a, state.b, before.a]));
    store.set({ a: 3 });
    stop();
    store.set({ a: 4 });
    assert.deepEqual(seen, [[3, 2, 1]]);
    assert.equal(store.get().a, 4);
    assert.deepEqual(initialFolderState().sort, { key: 'name', descending: false });
    assert.equal(initialFolderState().selection.cursor, -1);
});

test('selection: click, Ctrl+click, Shift+click, Ctrl+arrows and Select all', () => {
    const paths = ['/a', '/b', undefined, '/d', '/e'];
    const pathAt = (index) => paths[index];
    let selection = selectOnly(1, '/b');
    assert.deepEqual([...selection.paths], ['/b']);
    selection = toggle(selection, 3, '/d');
    assert.deepEqual([...selection.paths].sort(), ['/b', '/d']);
    selection = toggle(selection, 1, '/b');
    assert.deepEqual([...selection.paths], ['/d']);
    // The range runs from the anchor (the last plain or Ctrl click); items not read are left out.
    selection = extendTo(selectOnly(0, '/a'), 3, pathAt);
    assert.deepEqual([...selection.paths], ['/a', '/b', '/d']);
    selection = extendTo(selection, 1, pathAt);
    assert.deepEqual([...selection.paths], ['/a', '/b']);
    assert.equal(selection.anchor, 0);
    selection = moveCursor(selection, 4, '/e');
    assert.deepEqual([...selection.paths], ['/a', '/b']);
    assert.equal(selection.cursor, 4);
    assert.equal(selectAll(selection, ['/a', '/e']).paths.size, 2);
    // A shift range with no anchor starts where it ends.
    assert.deepEqual([...extendTo(noSelection(), 4, pathAt).paths], ['/e']);
});

test('selection after a reload: only the chosen items still listed stay', () => {
    const now = new Map([['/b', 0], ['/d', 5]]);
    const indexOf = (path) => (now.has(path) ? now.get(path) : -1);
    const kept = keepListed({ paths: new Set(['/a', '/b', '/d']), cursor: 2, cursorPath: '/d', anchor: 1 }, indexOf);
    assert.deepEqual([...kept.paths].sort(), ['/b', '/d']);
    assert.equal(kept.cursor, 5);
    const gone = keepListed({ paths: new Set(['/a']), cursor: 0, cursorPath: '/a', anchor: 0 }, indexOf);
    assert.equal(gone.paths.size, 0);
    assert.equal(gone.cursor, -1);
    assert.equal(gone.cursorPath, null);
});

test('type-ahead: letters within the pause make one prefix; the same letter again goes to the next', () => {
    const names = ['Alpha', 'apple', 'beta', 'Bravo', undefined, 'banana'];
    const nameAt = (index) => names[index];
    const typing = new TypeAhead(1000);
    assert.equal(typing.add('b', 0), 'b');
    assert.equal(typing.add('r', 500), 'br');
    assert.equal(typing.add('a', 2000), 'a');
    const cases = [
        // typed, cursor, expected
        ['b', -1, 2],
        ['b', 2, 3],
        ['bb', 3, 5],
        ['bbb', 5, 2],
        ['br', 2, 3],
        ['ap', 0, 1],
        ['z', 0, -1],
        ['A', 1, 0],
    ];
    for (const [typed, cursor, expected] of cases) {
        assert.equal(typeAheadTarget(nameAt, names.length, cursor, typed), expected, `${typed} from ${cursor}`);
    }
    assert.equal(findByPrefix(nameAt, 0, 0, 'a'), -1);
});

test('sizes, durations, progress and volume names read as people say them', () => {
    assert.equal(humanSize(999), '999 B');
    assert.equal(humanSize(20 * 1000 * 1000), '20.0 MB');
    const durations = [[0, '0 s'], [59.4, '59 s'], [60, '1 min'], [185, '3 min 5 s'], [7200, '2 h'], [7860, '2 h 11 min']];
    for (const [seconds, words] of durations) {
        assert.equal(humanDuration(seconds), words);
    }
    assert.equal(progressWords(5e6, 20e6, 0), '5.0 MB of 20.0 MB');
    assert.equal(progressWords(5e6, 20e6, 2.5e6), '5.0 MB of 20.0 MB, 2.5 MB/s, 6 s left');
    const volumes = [
        [{ name: 'USB STICK', resource: '/media/u', capacity: 8e9 }, 'USB STICK'],
        [{ name: 'Untitled', resource: '/', capacity: 250e9 }, 'System volume (250.0 GB)'],
        [{ name: 'Untitled', resource: '/mnt/x', capacity: 16e6 }, '16.0 MB volume'],
        [{ name: '', resource: '/mnt/y', capacity: 0 }, 'Volume without a name'],
    ];
    for (const [volume, title] of volumes) {
        assert.equal(volumeTitle(volume), title);
    }
    assert.equal(baseName('/a/b/'), 'b');
});

test('the speed is an average over the last seconds', () => {
    const meter = new RateMeter();
    assert.equal(meter.add(0, 0), 0);
    assert.equal(meter.add(1e6, 100), 0, 'too soon to tell');
    assert.equal(meter.add(2e6, 1000), 2e6);
    // Old samples leave the window: a stall shows.
    meter.add(2e6, 7000);
    assert.ok(meter.add(2e6, 12000) < 1e5);
});

test('paths: text and exact bytes', () => {
    assert.equal(encodePath('/a b/c%'), '/a%20b/c%25');
    assert.equal(decodePath('/%FF.bin'), '/\ufffd.bin');
    assert.equal(encodedPathOf({ path: '/\ufffd', pathBytes: '/%FF' }), '/%FF');
    assert.equal(encodeTyped('/x/\ufffd/copy', '/x/\ufffd', '/x/%FF'), '/x/%FF/copy');
    assert.equal(encodeTyped('/y/new', '/x', '/x'), '/y/new');
});

test('menus: what may be done to the chosen items, and why not', () => {
    const byId = (entries) => Object.fromEntries(entries.map((entry) => [entry.id, entry.refusal]));
    const one = byId(menuEntries(ITEM_COMMANDS, [file('/a')]));
    assert.deepEqual(Object.keys(one), ['open', 'reveal', 'rename', 'copy-to', 'move-to', 'copy', 'download', 'properties', 'trash']);
    assert.ok(Object.values(one).every((refusal) => refusal === ''), JSON.stringify(one));
    const many = byId(menuEntries(ITEM_COMMANDS, [file('/a'), file('/b')]));
    assert.equal(many.trash, '');
    assert.notEqual(many.copy, '');
    assert.notEqual(many.rename, '');
    const folder = byId(menuEntries(ITEM_COMMANDS, [{ path: '/d', isDirectory: true }]));
    assert.match(folder.copy, /files only/);
    assert.match(folder.download, /files only/);
    assert.equal(folder.properties, '');
    assert.notEqual(many.download, '');
    assert.notEqual(many.properties, '');
    assert.equal(byId(menuEntries(ITEM_COMMANDS, [])).trash, 'nothing is selected');
    assert.ok(FOLDER_COMMANDS.some((command) => command.id === 'new-folder'));
});

test('pages: an item by index, an index by path', () => {
    const pages = new Map([[0, [file('/a'), file('/b')]], [2, [file('/z')]]]);
    assert.equal(itemAt(pages, 1).path, '/b');
    assert.equal(itemAt(pages, PAGE_SIZE), undefined);
    assert.equal(findIndex(pages, '/z'), 2 * PAGE_SIZE);
    assert.equal(findIndex(pages, '/nothing'), -1);
});

test('words for finished copies and for names', () => {
    assert.equal(resultWords('success', false), 'Done');
    assert.match(resultWords('aborted', true), /^Cancelled/);
    assert.match(resultWords('aborted', false), /^Stopped by the server/);
    assert.match(resultWords('failed', false), /^Failed/);
    assert.equal(nameProblem('fine.txt'), '');
    for (const bad of ['', '.', '..', 'a/b']) {
        assert.notEqual(nameProblem(bad), '', bad);
    }
});

test('image names, by their extension in any case', () => {
    const cases = [['/a/b.png', true], ['/a/B.JPEG', true], ['/a/c.svg', true], ['/a/.png', false],
        ['/a/png', false], ['/a/x.png.txt', false], ['/a/x.txt', false]];
    for (const [path, image] of cases) {
        assert.equal(isImageName(path), image, path);
    }
});
