// Numbers and times as people read them.

const UNITS = ['B', 'kB', 'MB', 'GB', 'TB', 'PB'];

export function humanSize(bytes) {
    let value = Number(bytes) || 0;
    let unit = 0;
    while (value >= 1000 && unit < UNITS.length - 1) {
        value /= 1000;
        unit += 1;
    }
    return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${UNITS[unit]}`;
}

export function humanTime(seconds) {
    const date = new Date(seconds * 1000);
    const now = new Date();
    const sameDay = date.toDateString() === now.toDateString();
    return sameDay
        ? `Today ${date.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })}`
        : date.toLocaleDateString([], { year: 'numeric', month: 'short', day: 'numeric' });
}

export function baseName(path) {
    const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path;
    return trimmed.slice(trimmed.lastIndexOf('/') + 1) || '/';
}

export function parentPath(path) {
    const cut = path.lastIndexOf('/');
    return cut <= 0 ? '/' : path.slice(0, cut);
}

export function joinPath(folder, name) {
    return folder === '/' ? `/${name}` : `${folder}/${name}`;
}
