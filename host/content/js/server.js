// @ts-check
// The demo's connection to the server: the framework's client module with
// its own words for failures, and the volume listing read before the
// WebSocket opens (which also checks the token).

import { ZkClient, ZkError } from '/content/zkf/client.js';

const STATUS_WORDS = {
    400: 'The server could not use that request',
    401: 'The server did not accept this page\'s access key: open Quorvane again from your applications menu',
    403: 'You are not allowed to access that item',
    404: 'That item does not exist (any more)',
    500: 'The server could not do that',
};

const STATE_WORDS = {
    connecting: 'Connecting to the server\u2026',
    online: 'The server is running',
    offline: 'The server is not running; trying again\u2026',
    stopped: 'The server no longer accepts this page: open Quorvane again from your applications menu',
    untrusted: 'Quorvane Server is no longer at this address (it restarted elsewhere, or another program ' +
        'holds it): open Quorvane again from your applications menu',
};

export class ServerError extends Error {
    // reason: what the server's JSON error said, if it said anything.
    constructor(status, reason) {
        super(reason || STATUS_WORDS[status] ||
              (status ? `The server answered with status ${status}` : 'The server cannot be reached'));
        this.status = status;
    }
}

export class Server extends ZkClient {
    constructor() {
        super(ZkClient.locationOptions());
        /** @type {import('./volumes.js').Volume[]} */
        this.volumes = [];
        /** @type {(state: string, text: string) => void} */
        this.onStateText = () => {};
        this.onState = (state) =>
            this.onStateText(state === 'online' ? 'running' : ['stopped', 'untrusted'].includes(state) ? 'offline' : state,
                STATE_WORDS[state]);
    }

    async request(method, path, body) {
        try {
            return await super.request(method, path, body);
        } catch (error) {
            throw error instanceof ZkError ? new ServerError(error.status, error.reason) : error;
        }
    }

    // The token is checked once here: a restarted server keeps it, unless its
    // saved state was lost; then retrying cannot help.
    async prepare() {
        try {
            this.volumes = await this.request('GET', '/volumes');
        } catch (error) {
            if (error.status === 401) {
                return false;
            }
            /** @type {import('./volumes.js').Volume[]} */
        this.volumes = [];
        }
        return true;
    }
}
