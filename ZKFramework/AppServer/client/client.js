// The browser side of a ZKFramework server, as one ES module. Every server
// serves it at /content/zkf/client.js:
//
//   import { ZkClient, ZkError } from '/content/zkf/client.js';
//   const client = ZkClient.fromLocation({ tokenHeader: 'X-My-Token' });
//   client.on('job.done', (done) => ...);
//   client.onState = (state) => ...;        // 'connecting', 'online', 'offline', 'stopped'
//   await client.connect();
//   const answer = await client.request('GET', '/volumes');     // over HTTP
//   const other = await client.call('POST', '/jobs/copy', {...}); // over the WebSocket
//   const blob = await client.fetchFile('/content/logo.png');      // a file over the WebSocket
//
// It holds a client id from POST /websocket, a WebSocket attached under that
// id (events sent to the id arrive on it), and reconnects with growing pauses
// whenever the connection drops, a server restart included: the restarted
// server hands out a new id, which the client attaches again.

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

export class ZkClient {
    // options: httpBase (default: this page's origin), wsPort (none: HTTP
    // only), token, tokenHeader (the header that carries the token; without
    // it the token goes as the query parameter "token"), clientName (sent when
    // attaching), firstDelay and longestDelay (ms between reconnection
    // attempts, doubling from the first up to the longest).
    constructor(options = {}) {
        this.httpBase = options.httpBase || '';
        this.wsPort = options.wsPort ? String(options.wsPort) : '';
        this.token = options.token || '';
        this.tokenHeader = options.tokenHeader || '';
        this.clientName = options.clientName || 'web';
        this.firstDelay = options.firstDelay || 500;
        this.longestDelay = options.longestDelay || 8000;
        this.clientId = null;
        // 'connecting', 'online', 'offline' (trying again after a pause) or
        // 'stopped' (closed, or prepare said not to go on).
        this.state = 'offline';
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
    }

    // The options the page's own address gives: wsPort and token from the
    // query parameters "ws_port" and "token" that the server's client URL
    // carries.
    static locationOptions() {
        const parameters = new URLSearchParams(window.location.search);
        return { wsPort: parameters.get('ws_port') || '', token: parameters.get('token') || '' };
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

    // An HTTP request with the token: resolves with the JSON answer (null
    // for an empty body), rejects with a ZkError.
    async request(method, path, body) {
        const options = { method, headers: {} };
        if (this.tokenHeader && this.token) {
            options.headers[this.tokenHeader] = this.token;
        } else if (this.token) {
            path += (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(this.token);
        }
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
        if (this._socket) {
            this._socket.binaryType = 'arraybuffer';
        }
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
        try {
            const answer = await this.request('POST', '/websocket');
            this.clientId = answer.websocketId;
            if (!(await this.prepare())) {
                this._setState('stopped');
                return;
            }
        } catch (error) {
            this._retryLater();
            return;
        }
        if (!this.wsPort || this.wsPort === '0') {
            this._online();
            return;
        }
        this._openSocket();
    }

    // Runs once a client id is there, before the WebSocket opens; a subclass
    // may check something here (its token, say) and give false to stop
    // reconnecting. A throw counts as a failed attempt.
    async prepare() {
        return true;
    }

    _openSocket() {
        const host = this.httpBase ? new URL(this.httpBase).hostname : window.location.hostname;
        const socket = new WebSocket(`ws://${host}:${this.wsPort}/?token=${encodeURIComponent(this.token)}`);
        this._socket = socket;
        socket.onopen = () => {
            socket.send(JSON.stringify({ attach: { websocketId: this.clientId, client: this.clientName } }));
            // The server answers no attach, but it handles a connection's
            // messages in order: once a request sent after it is answered
            // (a refusal will do), events for the id reach this socket, and
            // work started from now on cannot miss them.
            this.call('GET', '/websocket')
                .catch(() => {})
                .then(() => {
                    if (this._socket === socket && socket.readyState === WebSocket.OPEN) {
                        this._online();
                    }
                });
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
        const pending = message.tag !== undefined && this._pending.get(message.tag);
        if (message.method === 'zkf.ws.reply' && pending) {
            this._pending.delete(message.tag);
            if (message.status !== 0) {
                // A file's refusal carries its HTTP status and reason.
                const status = pending.file && params && params.status ? params.status : message.status;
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
