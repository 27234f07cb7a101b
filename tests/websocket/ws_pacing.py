"""Slow and silent clients of files against every transport's answers, for
the end-to-end pacing test.

usage: ws_pacing.py WS_URL HTTP_PORT QVPIPE PIPE_PATH SILENT SLOW SLOW_SECONDS

Opens SILENT WebSocket connections that each ask for /content/big.bin and
never read, then SLOW WebSocket connections and one HTTP connection that
ask for /content/slow.bin and read it at 16 KiB/s for SLOW_SECONDS (with a
small receive buffer, so the server sees each read), then as fast as they
can to its end. Meanwhile /content/index.html is asked for every half
second over HTTP, WebSocket and the IPC socket (qvpipe). Prints
    silent sent FIRST LAST  (when the first and the last asked, in seconds
                             since the epoch)
    probe http|ws|ipc COUNT MAX_MS FAILURES
    slow ws|http N BYTES SHA256_HEX closed-early|whole
"""
import hashlib
import http.client
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402

RATE = 16 * 1024  # bytes a second while slow
STEP = 0.25  # seconds between two slow reads
SMALL_BUFFER = [(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)]


class PacedSocket:
    """Reads a socket at RATE until the slow time is over, then freely."""

    def __init__(self, sock, slow_until):
        self.sock = sock
        self.slow_until = slow_until
        self.buffer = b""

    def fill(self):
        if time.monotonic() < self.slow_until:
            time.sleep(STEP)
            data = self.sock.recv(int(RATE * STEP))
        else:
            data = self.sock.recv(1 << 18)
        if not data:
            raise EOFError
        self.buffer += data

    def take(self, count):
        while len(self.buffer) < count:
            self.fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data


def read_frame(paced):
    """(opcode, payload) of the next frame the server sent (unmasked)."""
    first, second = paced.take(2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack(">H", paced.take(2))[0]
    elif length == 127:
        length = struct.unpack(">Q", paced.take(8))[0]
    return first & 0x0F, paced.take(length)


def slow_websocket(url, slow_seconds, results, index):
    connection = qvsocket.connect(url, timeout=120, suppress_origin=True, sockopt=SMALL_BUFFER)
    connection.send(json.dumps({"path": "/content/slow.bin", "tag": "slow"}))
    paced = PacedSocket(connection.sock, time.monotonic() + slow_seconds)
    digest, received, size, number = hashlib.sha256(), 0, None, None
    try:
        while size is None or received < size:
            opcode, payload = read_frame(paced)
            if opcode == 1:
                params = json.loads(payload)["params"][0]
                size, number = params["size"], params["file"]
            elif opcode == 2 and struct.unpack("<I", payload[:4])[0] == number:
                digest.update(payload[4:])
                received += len(payload) - 4
            elif opcode == 8:
                break
    except (EOFError, OSError):
        pass
    whole = size is not None and received == size
    results[index] = "slow ws %d %d %s %s" % (index, received, digest.hexdigest(), "whole" if whole else "closed-early")
    connection.sock.close()


def slow_http(port, slow_seconds, results, index):
    sock = socket.socket()
    for option in SMALL_BUFFER:
        sock.setsockopt(*option)
    sock.settimeout(120)
    sock.connect(("127.0.0.1", port))
    sock.sendall(b"GET /content/slow.bin HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
    paced = PacedSocket(sock, time.monotonic() + slow_seconds)
    digest, received, size = hashlib.sha256(), 0, None
    try:
        head = b""
        while b"\r\n\r\n" not in head:
            head += paced.take(1)
        for line in head.decode("latin-1").split("\r\n"):
            if line.lower().startswith("content-length:"):
                size = int(line.split(":", 1)[1])
        while received < size:
            data = paced.take(min(len(paced.buffer) or 1, size - received))
            digest.update(data)
            received += len(data)
    except (EOFError, OSError, TypeError):
        pass
    whole = size is not None and received == size
    results[index] = "slow http %d %d %s %s" % (index, received, digest.hexdigest(), "whole" if whole else "closed-early")
    sock.close()


def probe_http(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("GET", "/content/index.html")
    response = connection.getresponse()
    ok = response.status == 200 and b"<html" in response.read().lower()
    connection.close()
    return ok


def probe_ws(url):
    connection = qvsocket.connect(url, timeout=60, suppress_origin=True)
    connection.send(json.dumps({"path": "/content/index.html", "tag": "p"}))
    params = json.loads(connection.recv())["params"][0]
    received = 0
    while received < params["size"]:
        received += len(connection.recv()) - 4
    connection.close()
    return received == params["size"]


def probe_ipc(qvpipe, pipe):
    run = subprocess.run([qvpipe, "--pipe", pipe, "/content/index.html"], capture_output=True, timeout=60)
    return run.returncode == 0 and b"<html" in run.stdout.lower()


def probe(name, call, until, lines):
    times, failures = [], 0
    while time.monotonic() < until:
        start = time.monotonic()
        try:
            ok = call()
        except Exception:  # noqa: BLE001 - any failure counts as one
            ok = False
        times.append((time.monotonic() - start) * 1000)
        failures += 0 if ok else 1
        time.sleep(0.5)
    lines.append("probe %s %d %d %d" % (name, len(times), max(times) if times else -1, failures))


def main():
    url, http_port, qvpipe, pipe = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    silent_count, slow_count, slow_seconds = int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7])
    silent, first = [], time.time()
    for _ in range(silent_count):
        connection = qvsocket.connect(url, timeout=60, suppress_origin=True, sockopt=SMALL_BUFFER)
        connection.send(json.dumps({"path": "/content/big.bin", "tag": "big"}))
        silent.append(connection)
    print("silent sent %.3f %.3f" % (first, time.time()), flush=True)
    results = [None] * (slow_count + 1)
    readers = [threading.Thread(target=slow_websocket, args=(url, slow_seconds, results, i)) for i in range(slow_count)]
    readers.append(threading.Thread(target=slow_http, args=(http_port, slow_seconds, results, slow_count)))
    probes, until = [], time.monotonic() + slow_seconds
    checks = [
        threading.Thread(target=probe, args=("http", lambda: probe_http(http_port), until, probes)),
        threading.Thread(target=probe, args=("ws", lambda: probe_ws(url), until, probes)),
        threading.Thread(target=probe, args=("ipc", lambda: probe_ipc(qvpipe, pipe), until, probes)),
    ]
    for thread in readers + checks:
        thread.start()
    for thread in readers + checks:
        thread.join()
    for line in sorted(probes) + results:
        print(line)
    sys.stdout.flush()
    for connection in silent:
        connection.sock.close()


main()
