// @ts-check
// Paths as the server's records give them and as requests carry them.
//
// A record's "path" is always text; a name that is not UTF-8 shows with
// U+FFFD in it, and the record then holds "pathBytes", the path's exact
// bytes percent-encoded. Requests carry that encoded form ("?path=",
// "fromBytes", "toBytes"), so every file can be reached, whatever its name.

// The encoded form of a path that is text; "/" stays.
export function encodePath(path) {
    return path.split('/').map(encodeURIComponent).join('/');
}

// The encoded form of the path of a record.
export function encodedPathOf(record) {
    return record.pathBytes || encodePath(record.path);
}

// The text of an encoded path; bytes that are not UTF-8 become U+FFFD.
export function decodePath(encoded) {
    const bytes = [];
    const encoder = new TextEncoder();
    for (let i = 0; i < encoded.length; i += 1) {
        if (encoded[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(encoded.slice(i + 1, i + 3))) {
            bytes.push(parseInt(encoded.slice(i + 1, i + 3), 16));
            i += 2;
        } else {
            bytes.push(...encoder.encode(encoded[i]));
        }
    }
    return new TextDecoder().decode(new Uint8Array(bytes));
}

// The encoded path of a target the user typed: when it goes on from the
// folder the user is in, that folder's exact bytes are kept.
export function encodeTyped(typed, folderText, folderEncoded) {
    const prefix = folderText === '/' ? '/' : `${folderText}/`;
    if (typed.startsWith(prefix) && folderText !== '/') {
        return `${folderEncoded}/${encodePath(typed.slice(prefix.length))}`;
    }
    return encodePath(typed);
}
