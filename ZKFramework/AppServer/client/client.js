// The browser side of a ZKFramework server, as one ES module. Every server
// serves it at /content/zkf/client.js:
//
//   import { ZkClient, ZkError } from '/content/zkf/client.js';
//   const client = ZkClient.fromLocation();
//   client.on('job.done', (done) => ...);
//   client.onState = (state) => ...;        // 'connecting', 'online', 'offline', 'stopped', 'untrusted'
//   await client.connect();
//   const answer = await client.request('GET', '/volumes');     // over HTTP
//   const other = await client.call('POST', '/jobs/copy', {...}); // over the WebSocket
//   const blob = await client.fetchFile('/content/logo.png');      // a file over the WebSocket
//
// It holds a client id from POST /websocket, a WebSocket attached under that
// id (events sent to the id arrive on it), and reconnects with growing pauses
// whenever the connection drops. After a drop it attaches under its id again,
// so events for work it started still reach it; a restarted server hands out
// a new id, which the client attaches instead.
//
// The access token never leaves the page. Loopback ports are open to every
// user of the machine, and any of them may hold a port the page was told to
// use (an old run's, say), so the client first asks the server to prove it
// holds the token (a challenge on POST /websocket) and stops, in the state
// 'untrusted', when it does not. Its requests then carry proofs made with
// the token (HMAC-SHA-256 through the browser's SubtleCrypto), each bound to
// the port, the method and the target, used once and stale after 30 s, so
// that a listener that takes one cannot use it; links the browser loads by
// itself (signedUrl) carry a proof bound to their path that expires.

// A reply that is not a success: status is the HTTP status (0 when the
// server could not be reached or the connection dropped; a WebSocket reply
// carries no status of its own beyond "failed", reported as 1), reason what
// the server's JSON error said, if anything.
export class ZkError extends Error {
    constructor(status, reason) {
        super(reason || (status ? `The server answered with status ${status}` : 'The server cannot be reached'));
        this.name = 'ZkError';
        this.status = status;
        this.reason = reason || '';
    }
}

const METHOD_CODES = { DELETE: 0, GET: 1, HEAD: 2, POST: 3, PUT: 4 };
const PROOF_HEADER = 'X-Zkf-Proof';
const CHALLENGE_HEADER = 'X-Zkf-Challenge';
// Where the page keeps the token it took from its address, for a reload of
// the same tab.
const TOKEN_STORAGE = 'zkf.token';
const encoder = new TextEncoder();

function hex(bytes) {
    return Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function newNonce() {
    return hex(crypto.getRandomValues(new Uint8Array(16)));
}

function portOf(url) {
    return url.port || (url.protocol === 'https:' || url.protocol === 'wss:' ? '443' : '80');
}

export class ZkClient {
    // options: httpBase (default: this page's origin), wsPort (none: HTTP
    // only), token (the access token; none for a server that asks for
    // none), clientName (sent when attaching), firstDelay and longestDelay
    // (ms between reconnection attempts, doubling from the first up to the
    // longest).
    constructor(options = {}) {
        this.httpBase = options.httpBase || '';
        this.wsPort = options.wsPort ? String(options.wsPort) : '';
        this.token = options.token || '';
        this.clientName = options.clientName || 'web';
        this.firstDelay = options.firstDelay || 500;
        this.longestDelay = options.longestDelay || 8000;
        this.clientId = null;
        // Whether the last attach kept the id of before (the same run of the
        // server): events for work started earlier still come.
        this.resumed = false;
        // 'connecting', 'online', 'offline' (trying again after a pause),
        // 'stopped' (closed, or prepare said not to go on) or 'untrusted'
        // (what answers at the server's address could not prove it holds the
        // token: the server moved, or someone else holds its port).
        this.state = 'offline';
        /** @type {(state: string) => void} */
        this.onState = () => {};
        this._listeners = new Map();
        this._pending = new Map();
        // Files whose reply came and whose bytes are arriving, by file number.
        this._files = new Map();
        this._nextTag = 1;
        this._socket = null;
        this._delay = this.firstDelay;
        this._retryTimer = null;
        this._closed = false;
        this._run = null;
        this._key = null;
    }

    // The options the page's own address gives: wsPort from the query
    // parameter "ws_port", the token from "token" in the fragment, where the
    // server's client URL carries it (a browser never sends a fragment to a
    // server). The token is then taken out of the address, so that it stays
    // out of the history and bookmarks, and kept for a reload of this tab.
    static locationOptions() {
        const parameters = new URLSearchParams(window.location.search);
        return { wsPort: parameters.get('ws_port') || '', token: ZkClient.takeLocationToken() };
    }

    static takeLocationToken() {
        const fragment = new URLSearchParams(window.location.hash.slice(1));
        const token = fragment.get('token');
        if (!token) {
            return window.sessionStorage.getItem(TOKEN_STORAGE) || '';
        }
        window.sessionStorage.setItem(TOKEN_STORAGE, token);
        fragment.delete('token');
        const rest = fragment.toString();
        window.history.replaceState(window.history.state, '',
            window.location.pathname + window.location.search + (rest ? `#${rest}` : ''));
        return token;
    }

    // A client for the page's own address (options given here win).
    static fromLocation(options = {}) {
        return new ZkClient({ ...ZkClient.locationOptions(), ...options });
    }

    // Calls handler(params) for each event of that name; returns a function
    // that ends the subscription. The client itself raises "connected"
    // (with the client id) each time it is attached again.
    on(eventName, handler) {
        if (!this._listeners.has(eventName)) {
            this._listeners.set(eventName, new Set());
        }
        this._listeners.get(eventName).add(handler);
        return () => this._listeners.get(eventName).delete(handler);
    }

    // An HTTP request with a proof of the token: resolves with the JSON
    // answer (null for an empty body), rejects with a ZkError.
    async request(method, path, body) {
        const headers = {};
        if (this.token) {
            headers[PROOF_HEADER] = await this.proof(method, this.httpBase + path);
        }
        return this._fetch(method, path, body, headers);
    }

    // The address of a link the browser loads by itself (a download, an
    // image): path with a proof bound to it that expires after seconds.
    async signedUrl(path, seconds = 120) {
        const url = new URL(this.httpBase + path, window.location.href);
        if (!this.token) {
            return url.href;
        }
        const expiry = String(Math.floor(Date.now() / 1000) + seconds);
        const target = url.pathname + url.search;
        const mac = await this._prove('link', portOf(url), 'GET', target, expiry, '');
        return `${url.href}${url.search ? '&' : '?'}zkf_link=${expiry}.${mac}`;
    }

    // The header value that proves this client holds the token, for one
    // request of method to url: "stamp.nonce.proof".
    async proof(method, url) {
        const parsed = new URL(url, window.location.href);
        const stamp = String(Math.floor(Date.now() / 1000));
        const nonce = newNonce();
        const mac = await this._prove('request', portOf(parsed), method, parsed.pathname + parsed.search, stamp, nonce);
        return `${stamp}.${nonce}.${mac}`;
    }

    async _prove(kind, port, method, target, stamp, nonce) {
        if (!this._key) {
            this._key = crypto.subtle.importKey('raw', encoder.encode(this.token),
                { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
        }
        const message = ['zkf1', kind, port, method, target, stamp, nonce].join('\n');
        return hex(await crypto.subtle.sign('HMAC', await this._key, encoder.encode(message)));
    }

    async _fetch(method, path, body, headers) {
        const options = { method, headers };
        if (body !== undefined) {
            options.headers['Content-Type'] = 'application/json';
            options.body = JSON.stringify(body);
        }
        let response;
        try {
            response = await fetch(this.httpBase + path, options);
        } catch (error) {
            throw new ZkError(0);
        }
        const text = await response.text();
        let answer = null;
        try {
            answer = text ? JSON.parse(text) : null;
        } catch (error) {
            answer = null;
        }
        if (!response.ok) {
            throw new ZkError(response.status, answer && answer.error);
        }
        return answer;
    }

    // A request over the WebSocket, matched to its reply by a tag of its own:
    // resolves with the reply's params[0], rejects with a ZkError when the
    // reply reports a failure or the connection drops before it comes.
    call(method, path, body) {
        return this._send({ path, mthd: METHOD_CODES[method] ?? Number(method) }, body, false);
    }

    // A file over the WebSocket: its reply tells its size and type, its bytes
    // follow in binary messages under the reply's file number. Resolves with
    // a Blob of that type; rejects with a ZkError (the HTTP status and the
    // server's reason) when the file cannot be sent or the connection drops
    // first. Several files may be under way at once.
    fetchFile(path) {
        return this._send({ path }, undefined, true);
    }

    _send(message, body, file) {
        const socket = this._socket;
        if (!socket || socket.readyState !== WebSocket.OPEN) {
            return Promise.reject(new ZkError(0));
        }
        const tag = `zk${this._nextTag++}`;
        message.tag = tag;
        if (body !== undefined) {
            message.body = typeof body === 'string' ? body : JSON.stringify(body);
        }
        return new Promise((resolve, reject) => {
            this._pending.set(tag, { resolve, reject, file });
            socket.send(JSON.stringify(message));
        });
    }

    // Gets a client id, then opens and attaches the WebSocket; resolves once
    // attached (or, without a WebSocket port, once the id is there). On
    // failure it tries again later by itself and resolves when that works.
    connect() {
        this._closed = false;
        return new Promise((resolve) => {
            const off = this.on('connected', () => {
                off();
                resolve(this.clientId);
            });
            this._attempt();
        });
    }

    // Closes the connection and stops reconnecting.
    close() {
        this._closed = true;
        window.clearTimeout(this._retryTimer);
        if (this._socket) {
            const socket = this._socket;
            this._socket = null;
            socket.close();
        }
        this._failPending();
        this._setState('stopped');
    }

    async _attempt() {
        if (this._closed) {
            return;
        }
        this._setState('connecting');
        let freshId;
        try {
            const challenge = newNonce();
            const answer = await this._fetch('POST', '/websocket', undefined, { [CHALLENGE_HEADER]: challenge });
            if (!(await this._isServer(answer, challenge))) {
                this._setState('untrusted');
                return;
            }
            freshId = answer.websocketId;
            // An id of this run stays ours while the server runs; one of an
            // earlier run may be someone else's now.
            if (this.clientId === null || answer.run !== this._run) {
                this.clientId = freshId;
            }
            this._run = answer.run;
            if (!(await this.prepare())) {
                this._setState('stopped');
                return;
            }
        } catch (error) {
            this._retryLater();
            return;
        }
        if (!this.wsPort || this.wsPort === '0') {
            this.resumed = false;
            this._online();
            return;
        }
        this._openSocket(freshId).catch(() => this._retryLater());
    }

    // Whether the answer to the challenge proves that the server holds the
    // token (always, for a client without one).
    async _isServer(answer, challenge) {
        if (!this.token) {
            return true;
        }
        const base = new URL(this.httpBase || window.location.href);
        const expected = await this._prove('server', portOf(base), '', '', '', challenge);
        return Boolean(answer) && answer.serverProof === expected;
    }

    // Runs once a client id is there, before the WebSocket opens; a subclass
    // may check something here (its token, say) and give false to stop
    // reconnecting. A throw counts as a failed attempt.
    async prepare() {
        return true;
    }

    // Opens the WebSocket with a proof in its address (a browser sets no
    // header on it) and attaches under the client id, else under freshId.
    async _openSocket(freshId) {
        const host = this.httpBase ? new URL(this.httpBase).hostname : window.location.hostname;
        let url = `ws://${host}:${this.wsPort}/`;
        if (this.token) {
            url += `?zkf_proof=${await this.proof('GET', url)}`;
        }
        const socket = new WebSocket(url);
        // Files arrive as binary messages, read with their file number.
        socket.binaryType = 'arraybuffer';
        this._socket = socket;
        const attach = (websocketId) =>
            socket.send(JSON.stringify({ attach: { websocketId, client: this.clientName } }));
        socket.onopen = () => attach(this.clientId);
        // Once the server has attached the id, events for it reach this
        // socket, and work started from now on cannot miss them.
        this._attachAnswer = (attached, websocketId) => {
            if (this._socket !== socket || socket.readyState !== WebSocket.OPEN) {
                return;
            }
            if (attached) {
                this.resumed = websocketId !== freshId;
                this._online();
            } else if (websocketId !== freshId) {
                this.clientId = freshId;
                attach(freshId);
            } else {
                socket.close();
            }
        };
        socket.onmessage = (message) => this._dispatch(message.data);
        socket.onclose = () => {
            if (this._socket !== socket) {
                return;
            }
            this._socket = null;
            this._failPending();
            this._retryLater();
        };
    }

    _online() {
        this._delay = this.firstDelay;
        this._setState('online');
        this._emit('connected', this.clientId);
    }

    _dispatch(data) {
        if (typeof data !== 'string') {
            this._fileBytes(data);
            return;
        }
        let message;
        try {
            message = JSON.parse(data);
        } catch (error) {
            return;
        }
        if (!message || typeof message.method !== 'string') {
            return;
        }
        const params = Array.isArray(message.params) ? message.params[0] : undefined;
        if (message.method === 'zkf.ws.attached' || message.method === 'zkf.ws.attach.refused') {
            if (this._attachAnswer && params) {
                this._attachAnswer(message.method === 'zkf.ws.attached', params.websocketId);
            }
            return;
        }
        const pending = message.tag !== undefined && this._pending.get(message.tag);
        if (message.method === 'zkf.ws.reply' && pending) {
            this._pending.delete(message.tag);
            if (message.status !== 0) {
                // A refusal carries its HTTP status and reason where the
                // server gave them (a file's, a resource's JSON error).
                const status = params && params.status ? params.status : message.status;
                this._dropFile(message.tag);
                pending.reject(new ZkError(status, params && params.error));
            } else if (pending.file) {
                this._fileReply(message.tag, pending, params);
            } else {
                pending.resolve(params);
            }
            return;
        }
        this._emit(message.method, params);
    }

    _fileReply(tag, pending, params) {
        const file = { tag, pending, size: params.size, type: params.contentType, parts: [], received: 0 };
        if (file.size === 0) {
            pending.resolve(new Blob([], { type: file.type }));
            return;
        }
        // A refusal after part of the file (its read failed) comes under the
        // same tag.
        this._pending.set(tag, pending);
        this._files.set(params.file, file);
    }

    _fileBytes(buffer) {
        if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < 4) {
            return;
        }
        const number = new DataView(buffer).getUint32(0, true);
        const file = this._files.get(number);
        if (!file) {
            return;
        }
        // A view past the number: the bytes are not copied again.
        file.parts.push(new Uint8Array(buffer, 4));
        file.received += buffer.byteLength - 4;
        if (file.received >= file.size) {
            this._files.delete(number);
            this._pending.delete(file.tag);
            file.pending.resolve(new Blob(file.parts, { type: file.type }));
        }
    }

    _dropFile(tag) {
        for (const [number, file] of this._files) {
            if (file.tag === tag) {
                this._files.delete(number);
            }
        }
    }

    _emit(eventName, payload) {
        for (const handler of this._listeners.get(eventName) || []) {
            handler(payload);
        }
    }

    _failPending() {
        for (const pending of this._pending.values()) {
            pending.reject(new ZkError(0));
        }
        this._pending.clear();
        this._files.clear();
    }

    _retryLater() {
        if (this._closed) {
            return;
        }
        this._setState('offline');
        window.clearTimeout(this._retryTimer);
        this._retryTimer = window.setTimeout(() => this._attempt(), this._delay);
        this._delay = Math.min(this._delay * 2, this.longestDelay);
    }

    _setState(state) {
        if (this.state !== state) {
            this.state = state;
            this.onState(state);
        }
    }
}
