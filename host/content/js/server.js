// The connection to the server: HTTP requests carrying the access token, a
// client id from POST /websocket, and a WebSocket attached under that id
// that delivers events. Reconnects with growing pauses when it drops.

const STATUS_WORDS = {
    400: 'The server could not use that request',
    401: 'The server did not accept this page\'s access token (open the address the server logged)',
    403: 'You are not allowed to access that item',
    404: 'That item does not exist (any more)',
    500: 'The server could not do that',
};

export class ServerError extends Error {
    // reason: what the server's JSON error said, if it said anything.
    constructor(status, reason) {
        super(reason || STATUS_WORDS[status] || `The server answered with status ${status}`);
        this.status = status;
    }
}

export class Server {
    constructor(parameters) {
        this.token = parameters.get('token') || '';
        this.wsPort = parameters.get('ws_port');
        this.clientId = null;
        this.listeners = new Map();
        this.socket = null;
        this.retryDelay = 500;
        this.onState = () => {};
    }

    async request(method, path, body) {
        const options = { method, headers: { 'X-Quorvane-Token': this.token } };
        if (body !== undefined) {
            options.headers['Content-Type'] = 'application/json';
            options.body = JSON.stringify(body);
        }
        let response;
        try {
            response = await fetch(path, options);
        } catch (error) {
            throw new Error('The server cannot be reached');
        }
        if (!response.ok) {
            const answer = await response.json().catch(() => null);
            throw new ServerError(response.status, answer && answer.error);
        }
        return response.json();
    }

    on(eventName, handler) {
        if (!this.listeners.has(eventName)) {
            this.listeners.set(eventName, []);
        }
        this.listeners.get(eventName).push(handler);
    }

    emit(eventName, payload) {
        for (const handler of this.listeners.get(eventName) || []) {
            handler(payload);
        }
    }

    // Gets a client id, then opens and attaches the WebSocket.
    async connect() {
        this.onState('connecting', 'Connecting to the server\u2026');
        try {
            const answer = await this.request('POST', '/websocket');
            this.clientId = answer.websocketId;
        } catch (error) {
            this.onState('offline', 'The server is not running');
            this.retryLater();
            return;
        }
        try {
            // The token is checked once here: a restarted server keeps it, unless
            // its saved state was lost.
            this.volumes = await this.request('GET', '/volumes');
        } catch (error) {
            if (error.status === 401) {
                this.onState('offline', 'The server no longer accepts this page: open the address it logged');
                return;
            }
        }
        this.emit('client', this.clientId);
        if (!this.wsPort || this.wsPort === '0') {
            this.onState('running', 'The server is running');
            return;
        }
        this.openSocket();
    }

    openSocket() {
        const url = `ws://${window.location.hostname}:${this.wsPort}/?token=${encodeURIComponent(this.token)}`;
        const socket = new WebSocket(url);
        this.socket = socket;
        socket.onopen = () => {
            socket.send(JSON.stringify({ attach: { websocketId: this.clientId, client: 'web' } }));
            this.retryDelay = 500;
            this.onState('running', 'The server is running');
            this.emit('connected');
        };
        socket.onmessage = (message) => this.dispatch(message.data);
        socket.onclose = () => {
            if (this.socket !== socket) {
                return;
            }
            this.socket = null;
            this.onState('offline', 'Lost the connection; trying again\u2026');
            this.retryLater();
        };
    }

    dispatch(text) {
        let message;
        try {
            message = JSON.parse(text);
        } catch (error) {
            return;
        }
        if (message && typeof message.method === 'string' && Array.isArray(message.params)) {
            this.emit(message.method, message.params[0]);
        }
    }

    retryLater() {
        window.setTimeout(() => this.connect(), this.retryDelay);
        this.retryDelay = Math.min(this.retryDelay * 2, 8000);
    }
}
