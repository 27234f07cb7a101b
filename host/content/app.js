// Shows that the server answers: asks it for a client id (POST /websocket)
// and displays it with the server's address and the ports it was given; then
// attaches a WebSocket under that id and sends one request over it.
(function () {
    'use strict';

    function show(id, text) {
        document.getElementById(id).textContent = text;
    }

    function setStatus(ok, text) {
        document.getElementById('dot').className = 'dot ' + (ok ? 'ok' : 'fail');
        show('status', text);
    }

    var parameters = new URLSearchParams(window.location.search);
    show('origin', window.location.origin);
    show('ws-port', parameters.get('ws_port') || 'not given');

    // Attaches under id, then asks for a second id over the socket; the reply
    // comes back in the RPC envelope with the request's tag.
    function connectWebSocket(id) {
        var port = parameters.get('ws_port');
        if (!port || port === '0') {
            show('ws-status', 'not available');
            return;
        }
        var socket = new WebSocket('ws://localhost:' + port + '/');
        socket.onopen = function () {
            socket.send(JSON.stringify({ attach: { websocketId: id, client: 'demo' } }));
            socket.send(JSON.stringify({ path: '/websocket', mthd: 3, tag: 'check' }));
        };
        socket.onmessage = function (event) {
            var message = JSON.parse(event.data);
            if (message.method === 'zkf.ws.reply' && message.tag === 'check' && message.status === 0) {
                show('ws-status', 'connected (reply ' + message.params[0].websocketId + ')');
            }
        };
        socket.onerror = function () {
            show('ws-status', 'failed');
        };
    }

    fetch('/websocket', { method: 'POST' })
        .then(function (response) {
            if (!response.ok) {
                throw new Error('status ' + response.status);
            }
            return response.json();
        })
        .then(function (answer) {
            show('client-id', String(answer.websocketId));
            setStatus(true, 'The server is running');
            connectWebSocket(answer.websocketId);
        })
        .catch(function (error) {
            setStatus(false, 'The server did not answer (' + error.message + ')');
        });
})();
