// @ts-check
// The speed of a copy, from its progress events: an average over the last
// few seconds, so a pause or a burst moves it without making it jump.

const WINDOW_MS = 5000;

export class RateMeter {
    constructor() {
        /** @type {{bytes: number, at: number}[]} */
        this.samples = [];
    }

    /**
     * Takes the bytes done at now (ms) and answers bytes per second; 0 until
     * two samples a moment apart are known.
     * @param {number} bytes
     * @param {number} now
     * @returns {number}
     */
    add(bytes, now) {
        this.samples.push({ bytes, at: now });
        while (this.samples.length > 2 && now - this.samples[1].at >= WINDOW_MS) {
            this.samples.shift();
        }
        const first = this.samples[0];
        const seconds = (now - first.at) / 1000;
        return seconds >= 0.2 ? Math.max(0, (bytes - first.bytes) / seconds) : 0;
    }
}
