// @ts-check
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

// A span of seconds as people say it: "45 s", "3 min 5 s", "2 h 10 min".
export function humanDuration(seconds) {
    const whole = Math.max(0, Math.round(seconds));
    if (whole < 60) {
        return `${whole} s`;
    }
    if (whole < 3600) {
        const rest = whole % 60;
        return rest ? `${Math.floor(whole / 60)} min ${rest} s` : `${whole / 60} min`;
    }
    const minutes = Math.floor((whole % 3600) / 60);
    return minutes ? `${Math.floor(whole / 3600)} h ${minutes} min` : `${Math.floor(whole / 3600)} h`;
}

// How far a copy is: "5.0 MB of 20.0 MB, 2.5 MB/s, 6 s left" (the speed
// and the time left once a speed is known).
export function progressWords(bytes, total, rate) {
    const done = `${humanSize(bytes)} of ${humanSize(total)}`;
    if (!(rate > 0)) {
        return done;
    }
    return `${done}, ${humanSize(rate)}/s, ${humanDuration((total - bytes) / rate)} left`;
}

// What a volume is called: its label, or where it has none its size and
// where it is mounted ("the system" for /).
export function volumeTitle(volume) {
    if (volume.name && volume.name !== 'Untitled') {
        return volume.name;
    }
    const size = volume.capacity > 0 ? humanSize(volume.capacity) : '';
    if (volume.resource === '/') {
        return size ? `System volume (${size})` : 'System volume';
    }
    return size ? `${size} volume` : 'Volume without a name';
}

// What kind of item it is, in a word or two: "Folder", "PNG file", "File".
export function typeWords(item) {
    if (item.isDirectory) {
        return 'Folder';
    }
    const name = baseName(item.path);
    const dot = name.lastIndexOf('.');
    return dot > 0 && dot < name.length - 1 ? `${name.slice(dot + 1).toUpperCase()} file` : 'File';
}

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'tif', 'tiff', 'svg', 'heic', 'avif']);

// Whether a file's name says it is an image (one the desktop may keep a thumbnail of).
export function isImageName(path) {
    const name = baseName(path);
    const dot = name.lastIndexOf('.');
    return dot > 0 && IMAGE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}
