"""How clients show the access token, against the real server.

usage: access_proofs.py SERVER

Proofs are made here with Python's own HMAC-SHA-256, so the test also shows
that a client written from the documented scheme is understood:
- an HTTP request with a fresh proof of itself is served; the same proof
  again, a stale one, one made for another port, method or target, and the
  token in the query are refused (401);
- a link proof serves its path until it expires, and no other path;
- the server proves it holds the token in its answer to a challenge, and
  that proof is bound to the challenge;
- a WebSocket handshake needs a proof in its target (once) or the token in
  the programs' header;
- a connection attaches only under an id the server handed out and no other
  connection holds, and takes its id back once the other is gone.
"""
import hashlib
import hmac
import json
import os
import secrets
import shutil
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

import websocket

from hostserver import FAILURES, Server, check


class Prover:
    def __init__(self, token):
        self.token = token.encode()

    def mac(self, kind, port, method, target, stamp, nonce):
        message = "\n".join(["zkf1", kind, str(port), method, target, stamp, nonce])
        return hmac.new(self.token, message.encode(), hashlib.sha256).hexdigest()

    def request(self, port, method, target, stamp=None, nonce=None):
        stamp = str(int(time.time()) if stamp is None else stamp)
        nonce = nonce or secrets.token_hex(16)
        return f"{stamp}.{nonce}.{self.mac('request', port, method, target, stamp, nonce)}"

    def link(self, port, target, expiry):
        return f"{target}&zkf_link={expiry}.{self.mac('link', port, 'GET', target, str(expiry), '')}"


def http(server, method, target, headers=None):
    request = urllib.request.Request(server.http + target, method=method, headers=headers or {},
                                     data=b"{}" if method == "POST" else None)
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8", "replace")


def check_requests(server, prover, port):
    target = "/files?path=" + urllib.parse.quote(os.environ["HOME"], safe="")
    proof = prover.request(port, "GET", target)
    check(http(server, "GET", target, {"X-Zkf-Proof": proof})[0] == 200, "a fresh proof of the request is served")
    refused = [
        ("the same proof again", "GET", target, proof),
        ("a stale proof", "GET", target, prover.request(port, "GET", target, stamp=int(time.time()) - 120)),
        ("a proof made for another port", "GET", target, prover.request(port + 1, "GET", target)),
        ("a proof made for another method", "GET", target, prover.request(port, "POST", target)),
        ("a proof made for another target", "GET", "/files?path=%2F", prover.request(port, "GET", target)),
        ("a proof made with another token", "GET", target, Prover("0" * 32).request(port, "GET", target)),
    ]
    for what, method, sent_target, sent_proof in refused:
        status = http(server, method, sent_target, {"X-Zkf-Proof": sent_proof})[0]
        check(status == 401, f"{what} is refused ({status})")
    status = http(server, "GET", "/volumes?token=" + server.token)[0]
    check(status == 401, f"the token in the request line is refused ({status})")
    status = http(server, "GET", "/volumes", {"X-Quorvane-Token": server.token})[0]
    check(status == 200, f"programs that read the token from the private file send it in its header ({status})")


def check_links(server, prover, port):
    target = "/files?path=" + urllib.parse.quote(os.environ["HOME"], safe="")
    link = prover.link(port, target, int(time.time()) + 60)
    first, second = http(server, "GET", link)[0], http(server, "GET", link)[0]
    check(first == 200 and second == 200, f"a link proof serves its path until it expires ({first}, {second})")
    expired = prover.link(port, target, int(time.time()) - 1)
    check(http(server, "GET", expired)[0] == 401, "an expired link is refused")
    elsewhere = "/files?path=%2F" + link[link.index("&zkf_link="):]
    check(http(server, "GET", elsewhere)[0] == 401, "a link proof for another path is refused")


def check_challenge(server, prover, port):
    challenge = secrets.token_hex(16)
    status, body = http(server, "POST", "/websocket", {"X-Zkf-Challenge": challenge})
    answer = json.loads(body)
    check(status == 200 and answer.get("serverProof") == prover.mac("server", port, "", "", "", challenge),
          "the server proves it holds the token for the client's challenge")
    plain = json.loads(http(server, "POST", "/websocket")[1])
    check("serverProof" not in plain and plain.get("run") == answer.get("run"),
          "no challenge, no proof; the run is the server's")


def ws_connect(address, **options):
    try:
        return websocket.create_connection(address, timeout=10, suppress_origin=True, **options)
    except websocket.WebSocketBadStatusException as refusal:
        return refusal.status_code


def check_handshakes(server, prover):
    port = int(urllib.parse.urlsplit(server.ws).port)
    base = f"ws://127.0.0.1:{port}/"
    proof = prover.request(port, "GET", "/")
    connection = ws_connect(base + "?zkf_proof=" + proof)
    check(not isinstance(connection, int), "a handshake with a fresh proof opens")
    if not isinstance(connection, int):
        connection.close()
    check(ws_connect(base + "?zkf_proof=" + proof) == 401, "the same handshake proof again is refused")
    check(ws_connect(base + "?zkf_proof=" + prover.request(port + 1, "GET", "/")) == 401,
          "a handshake proof for another port is refused")
    check(ws_connect(base + "?token=" + server.token) == 401, "the token in the handshake's request line is refused")
    check(ws_connect(base) == 401, "a handshake without anything is refused")
    header = ws_connect(base, header=["X-Quorvane-Token: " + server.token])
    check(not isinstance(header, int), "a program's handshake with the token header opens")
    return header if not isinstance(header, int) else None


def attach(connection, websocket_id):
    """The server's answer to an attach: its method."""
    connection.send(json.dumps({"attach": {"websocketId": websocket_id, "client": "test"}}))
    while True:
        message = json.loads(connection.recv())
        if message.get("method", "").startswith("zkf.ws.attach"):
            return message["method"]


def check_attach(server, first):
    second = websocket.create_connection(urllib.parse.urlsplit(server.ws)._replace(query="").geturl(), timeout=10,
                                         suppress_origin=True, header=["X-Quorvane-Token: " + server.token])
    issued = json.loads(server.get("/websocket", method="POST")[1])["websocketId"]
    check(attach(first, issued + 1000) == "zkf.ws.attach.refused", "an id the server never handed out is refused")
    check(attach(first, issued) == "zkf.ws.attached", "an id the server handed out is taken")
    check(attach(second, issued) == "zkf.ws.attach.refused", "an id another connection holds is refused")
    first.close()
    deadline = time.monotonic() + 10
    taken = False
    while not taken and time.monotonic() < deadline:
        taken = attach(second, issued) == "zkf.ws.attached"
        time.sleep(0.05)
    check(taken, "once its connection is gone, the id can be taken again (a client reconnecting)")
    second.close()


def main():
    work = tempfile.mkdtemp(prefix="qv-proofs-")
    server = Server(sys.argv[1], work)
    os.environ["HOME"] = work
    try:
        prover = Prover(server.token)
        port = int(urllib.parse.urlsplit(server.http).port)
        check_requests(server, prover, port)
        check_links(server, prover, port)
        check_challenge(server, prover, port)
        connection = check_handshakes(server, prover)
        if connection:
            check_attach(server, connection)
    finally:
        took, status = server.stop()
        check(status == 0, "the server ends with 0 (%s)" % status)
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
