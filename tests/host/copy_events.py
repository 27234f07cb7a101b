"""A WebSocket client of the host's copy jobs, for the end-to-end tests.

usage: copy_events.py HTTP_PORT WS_PORT TOKEN REQUEST_JSON [abort | abort-now]

Opens two WebSocket connections with the token and attaches each under an id
of its own, starts the copy described by REQUEST_JSON (its "websocketId" is
set to the first client's id) and prints every event that either client
receives, one line each: "<client> <method> <params as JSON>". With abort,
the job is aborted (DELETE) after its first progress event; with abort-now,
as soon as it is accepted. Ends after the
first client's "job.done", then waits briefly for stray events at the second.
"""
import json
import os
import socket
import sys
import urllib.request

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402


def http_base(port):
    """The server's HTTP address: it listens on ::1 where it can, else 127.0.0.1."""
    for host in ("[::1]", "127.0.0.1"):
        try:
            socket.create_connection((host.strip("[]"), port), timeout=5).close()
            return f"http://{host}:{port}"
        except OSError:
            pass
    raise SystemExit(f"nothing listens on port {port}")


def call(base, token, method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"X-Quorvane-Token": token})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read() or b"null")


def attached_client(ws_url, base, token):
    client_id = call(base, token, "POST", "/websocket")["websocketId"]
    connection = qvsocket.connect(ws_url, timeout=10, suppress_origin=True)
    connection.send(json.dumps({"attach": {"websocketId": client_id, "client": "test"}}))
    return client_id, connection


def events(connection):
    while True:
        message = json.loads(connection.recv())
        if message.get("method", "").startswith("job."):
            yield message["method"], message["params"][0]


def main():
    http_port, ws_port, token, request = sys.argv[1:5]
    base = http_base(int(http_port))
    ws_url = f"ws://127.0.0.1:{ws_port}/?token={token}"
    abort = sys.argv[5] if len(sys.argv) > 5 else None
    caller_id, caller = attached_client(ws_url, base, token)
    _, other = attached_client(ws_url, base, token)
    # A round trip on each connection makes sure both are attached.
    for connection in (caller, other):
        connection.send(json.dumps({"path": "/websocket", "mthd": 3, "tag": "sync"}))
        while json.loads(connection.recv()).get("tag") != "sync":
            pass
    body = json.loads(request)
    body["websocketId"] = caller_id
    job = call(base, token, "POST", "/jobs/copy", body)["job"]
    print("job", job, flush=True)
    if abort == "abort-now":
        call(base, token, "DELETE", f"/jobs/{job}")
    for method, params in events(caller):
        print("caller", method, json.dumps(params, sort_keys=True), flush=True)
        if abort == "abort" and method == "job.progress":
            call(base, token, "DELETE", f"/jobs/{job}")
            abort = None
        if method == "job.done":
            break
    other.settimeout(0.5)
    try:
        for method, params in events(other):
            print("other", method, json.dumps(params, sort_keys=True), flush=True)
    except websocket.WebSocketTimeoutException:
        pass


main()
