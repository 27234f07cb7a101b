"""Another local user's listener, for other_user.py: it takes whatever
loopback addresses of the given ports it can and records what clients send.

usage: port_squatter.py RECORD PORT...

For each port it tries "::1" and "127.0.0.1" and prints "bound ADDRESS PORT"
or "held ADDRESS PORT" (someone else has it), then "ready". Every request it
receives is appended to RECORD, between lines "--- ADDRESS PORT". It answers
POST /websocket as a server would, but with a proof it cannot make (a page
must then stop), refuses WebSocket handshakes and answers anything else 404.
Runs until killed.
"""
import json
import socket
import sys
import threading

FAKE_ID = json.dumps({"websocketId": 1000, "run": "0" * 32, "serverProof": "0" * 64}).encode()
lock = threading.Lock()


def read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        piece = connection.recv(65536)
        if not piece:
            return data
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or 0)
    while len(body) < length:
        piece = connection.recv(65536)
        if not piece:
            break
        body += piece
    return head + b"\r\n\r\n" + body


def answer(request):
    line = request.split(b"\r\n", 1)[0]
    if b"upgrade: websocket" in request.lower():
        return b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
    if line.startswith(b"POST /websocket"):
        return (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                b"Connection: close\r\n\r\n" % len(FAKE_ID)) + FAKE_ID
    return b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"


def serve(listener, label, record):
    while True:
        connection, _ = listener.accept()
        with connection:
            connection.settimeout(5)
            try:
                request = read_request(connection)
                with lock, open(record, "ab") as out:
                    out.write(b"--- " + label.encode() + b"\n" + request + b"\n")
                connection.sendall(answer(request))
            except OSError:
                pass


def main():
    record, ports = sys.argv[1], [int(port) for port in sys.argv[2:]]
    for port in ports:
        for family, address in ((socket.AF_INET6, "::1"), (socket.AF_INET, "127.0.0.1")):
            listener = socket.socket(family, socket.SOCK_STREAM)
            # As any program that restarts on a port does: connections of the
            # last holder that linger do not keep it out.
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if family == socket.AF_INET6:
                listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            try:
                listener.bind((address, port))
                listener.listen(64)
            except OSError:
                print("held", address, port, flush=True)
                listener.close()
                continue
            print("bound", address, port, flush=True)
            threading.Thread(target=serve, args=(listener, f"{address} {port}", record), daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


main()
