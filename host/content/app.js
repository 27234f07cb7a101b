// Shows that the server answers: asks it for a client id (POST /websocket)
// and displays it with the server's address and the ports it was given.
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
        })
        .catch(function (error) {
            setStatus(false, 'The server did not answer (' + error.message + ')');
        });
})();
