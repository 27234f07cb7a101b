"""Asks the server for a file over WebSocket, for the end-to-end tests.

usage: ws_file.py URL PATH read SIZE
       ws_file.py URL PATH stall

Connects to URL and sends {"path": PATH}. "read" takes binary messages until
SIZE bytes came or the connection ended, and prints "bytes N sha256 HEX".
"stall" prints "sent", reads nothing until a line arrives on standard input,
then reads until the connection ends and prints "bytes N closed".
"""
import hashlib
import json
import os
import sys

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402


def receive_all(connection, digest, limit):
    count = 0
    while limit is None or count < limit:
        try:
            opcode, data = connection.recv_data(control_frame=False)
        except (websocket.WebSocketConnectionClosedException, ConnectionError, OSError):
            break
        if opcode == websocket.ABNF.OPCODE_CLOSE or not data and opcode != websocket.ABNF.OPCODE_BINARY:
            break
        if opcode == websocket.ABNF.OPCODE_BINARY:
            count += len(data)
            digest.update(data)
    return count


def main():
    url, path, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    connection = qvsocket.connect(url, timeout=60, suppress_origin=True)
    connection.send(json.dumps({"path": path, "tag": "file"}))
    digest = hashlib.sha256()
    if mode == "read":
        count = receive_all(connection, digest, int(sys.argv[4]))
        print("bytes", count, "sha256", digest.hexdigest(), flush=True)
    else:
        print("sent", flush=True)
        sys.stdin.readline()
        count = receive_all(connection, digest, None)
        print("bytes", count, "closed", flush=True)
    connection.close()


main()
