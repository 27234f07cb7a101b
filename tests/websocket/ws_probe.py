"""A WebSocket client for the end-to-end tests.

usage: ws_probe.py URL ORIGIN [MESSAGE...]

Connects to URL, sending ORIGIN as the Origin header (none when it is "-"),
sends each MESSAGE as a text message and prints the opcode and the text of
the first message that comes back. Prints "refused STATUS" when the server
refuses the opening handshake.
"""
import os
import sys

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402


def main():
    url, origin, messages = sys.argv[1], sys.argv[2], sys.argv[3:]
    options = {"suppress_origin": True} if origin == "-" else {"origin": origin}
    try:
        connection = qvsocket.connect(url, timeout=10, **options)
    except websocket.WebSocketBadStatusException as refusal:
        print("refused", refusal.status_code)
        return
    for message in messages:
        connection.send(message)
    opcode, data = connection.recv_data()
    print(opcode)
    print(data.decode())
    connection.close()


main()
