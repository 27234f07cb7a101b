// The Properties dialog's lines for the details the server gives.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { propertyRows } from '../../host/content/js/properties.js';

const fileSystem = { mountPoint: '/home', type: 'ext4', readOnly: false, capacity: 2e9, available: 5e8 };

test('a file: type, size in bytes, owner, permissions in both forms, access, free space', () => {
    const rows = Object.fromEntries(propertyRows({
        name: 'a.txt', path: '/home/u/a.txt', kind: 'file', mimeType: 'text/plain', typeDescription: 'plain text document',
        size: 12345, owner: 'u', group: 'staff', permissions: 0o640, permissionsText: 'rw-r-----',
        canRead: true, canWrite: false, modified: 1.5e9, accessed: 1.5e9, changed: 1.5e9, fileSystem,
    }));
    assert.equal(rows.Type, 'plain text document (text/plain)');
    assert.equal(rows.Location, '/home/u');
    assert.equal(rows.Size, '12.3 kB (12,345 bytes)');
    assert.equal(rows.Owner, 'u, group staff');
    assert.equal(rows.Permissions, 'rw-r----- (0640)');
    assert.equal(rows['You may'], 'read');
    assert.equal(rows['Free space'], '500.0 MB free of 2.0 GB');
    assert.equal(rows.On, '/home (ext4)');
    assert.ok(rows.Modified);
    assert.equal(rows.Created, undefined, 'a time the file system does not keep is left out');
});

test('a folder counts its items; a link names its target; unknown free space says so', () => {
    const folder = Object.fromEntries(propertyRows({ name: 'd', path: '/d', kind: 'folder', items: 1, size: 4096,
        fileSystem: { mountPoint: '/', type: 'nfs', readOnly: true, spaceUnknown: true } }));
    assert.equal(folder.Contains, '1 item');
    assert.equal(folder.Size, undefined);
    assert.equal(folder.Location, '/');
    assert.equal(folder.On, '/ (nfs, read-only)');
    assert.match(folder['Free space'], /not known/);
    const link = Object.fromEntries(propertyRows({ name: 'l', path: '/l', kind: 'link', linkTarget: '../x', size: 4 }));
    assert.equal(link['Link to'], '../x');
    assert.equal(link['You may'], 'neither read nor change it');
});
